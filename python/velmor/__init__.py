"""velmor from Python: data frames in, graphs and posteriors out.

Runs the built velmor programs (found through bindir=, the environment
variable VELMOR_BIN, or the PATH) and hands back Python objects.

    import velmor

    df = velmor.example()              # 1000 simulated cases of x1..x7
    result = velmor.learn(df, seed=1)
    best = result.models[0]            # the best final model
    print(best)
    for parent, child, arc in best.graph.edges(data=True):
        print(f"{parent} -> {child}  coef {arc['coef']:5.2f}  coef_std {arc['coef_std']:5.2f}  "
              f"posterior {arc['posterior']:5.1f}%")
    print(result.arcs.sort_values("posterior", ascending=False).head(8))
    best.draw().save("best.svg")       # in a notebook, best.draw() shows it
"""

from .compare import compare
from .data import example, read_data
from .drawing import Drawing, draw
from .reports import Model, Result, Run, VelmorError
from .session import ProgramNotFound, learn

__all__ = ["learn", "compare", "draw", "example", "read_data", "Drawing", "Model", "Result", "Run", "VelmorError",
           "ProgramNotFound"]
