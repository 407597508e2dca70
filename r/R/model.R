# Models and results: what learn() returns and its methods.

#' What learn() returns
#'
#' `learn()` returns an object of class `velmor`, a list of:
#' \describe{
#'   \item{names}{the variable names, in column order.}
#'   \item{models}{the final models, best first (objects of class `velmor_model`).}
#'   \item{best, arcfreq}{the most probable single model (velmor's `m 0`) and
#'     the arc-frequency model (`m -1`).}
#'   \item{arcs}{a data frame with one row per ordered pair of variables
#'     (beyond 2000 variables only the pairs sampled, the others being 0):
#'     `from`, `to`, `posterior` (percent of sampling steps with the arc,
#'     pooled over the chains) and, for several chains, `chain1`.. and
#'     `maxdiff`, the largest difference between two chains.}
#'   \item{strength}{the arc strengths in bnlearn's layout (class
#'     `bn.strength`): `from`, `to`, `strength` (the probability of an arc
#'     between the two in either direction), `direction` (the probability of
#'     `from -> to` given an arc between them, 0 without one), with the
#'     attributes `nodes`, `method` ("bootstrap") and `threshold` (0.5);
#'     beyond 2000 variables only the pairs sampled one way or the other.}
#'   \item{chains}{every chain's models, best and arc-frequency models, seed,
#'     sampling steps and savefile.}
#'   \item{lead}{the chain whose models are given: the one whose best final
#'     model costs least.}
#'   \item{agree}{whether the chains agree within the threshold (`NA` for one chain).}
#'   \item{savedir, savefiles}{where the savefiles were kept.}
#' }
#'
#' A model (class `velmor_model`) holds `kind` ("final", "most probable" or
#' "arc-frequency"), `rank`, `narcs`, `cost` (RawCost, nits), `loglike`
#' (-LogLike), `dam`, `seq` and `mml` (the posteriors of the graph, of its
#' MML model and the one clean and join accumulated, percent; `NA` where
#' velmor prints n/a), `rel_prior`, `perms`, `report` (velmor's own text),
#' `adjacency` (0/1, rows parents, columns children), `cpdag` (its
#' equivalence class: 1 in both directions for an arc whose direction the
#' data cannot tell; both sparse matrices of the Matrix package beyond 2000
#' variables), `sd` and `sd_std` (residual standard deviations in data
#' units and standardised) and `arcs`, a data frame of `from`, `to`, `coef`
#' (the regression coefficient in data units), `coef_std` (standardised, as
#' velmor prints it), `se`, `se_std` (velmor's standard error of the child's
#' coefficients), `significant` and `posterior`. velmor prints the
#' standardised figures with two decimals; here they are velmor's to full
#' precision, from velmor-graph's export, and the data-unit ones are those
#' times sd(child) / sd(parent): `coef` is what [stats::lm()] gives on the
#' same parents.
#'
#' @name velmor-class
#' @aliases velmor velmor_model
NULL

# A model from its entry of velmor-graph's export (see export_model), its
# standardised figures and class velmor's own. `scale` holds the data's
# columns' deviations, for the figures in data units. With the posteriors of
# the pairs sampled (beyond `listed` variables, see posterior_at) the
# adjacency and the class are sparse matrices of the Matrix package: no
# nv x nv table is made.
make_model <- function(read, labels, posterior, scale) {
  nv <- length(labels)
  from <- read$from
  to <- read$to
  open <- !read$compelled
  if (!is.matrix(posterior)) {
    sparse <- function(i, j) Matrix::sparseMatrix(i = i, j = j, x = rep(1, length(i)), dims = c(nv, nv),
                                                  dimnames = list(labels, labels))
    adjacency <- sparse(from, to)
    cpdag <- sparse(c(from, to[open]), c(to, from[open]))
  } else {
    adjacency <- matrix(0L, nv, nv, dimnames = list(labels, labels))
    adjacency[cbind(from, to)] <- 1L
    cpdag <- adjacency
    cpdag[cbind(to[open], from[open])] <- 1L
  }
  ratio <- scale[to] / scale[from]
  arcs <- data.frame(from = labels[from], to = labels[to],
                     coef = read$coef_std * ratio, coef_std = read$coef_std, se = read$se_std * ratio,
                     se_std = read$se_std, significant = read$significant,
                     posterior = posterior_at(posterior, from, to))
  fields <- read[c("kind", "rank", "narcs", "cost", "loglike", "dam", "seq", "mml", "rel_prior", "perms",
                     "match", "kept", "final", "report")]
  structure(c(fields, list(names = labels, adjacency = adjacency, cpdag = cpdag,
                           sd = stats::setNames(read$sd_std * scale, labels),
                           sd_std = stats::setNames(read$sd_std, labels), arcs = arcs)),
            class = "velmor_model")
}

# Each column's standard deviation with divisor n, as velmor scales the data.
scales_of <- function(frame) vapply(frame, function(x) sqrt(mean((x - mean(x))^2)), numeric(1))

# The posteriors of the arcs from[k] -> to[k], in percent: from the nv x nv
# matrix, or from the pairs sampled (a list of names, key (from - 1) * nv +
# to, percent), where every other pair is 0.
posterior_at <- function(posterior, from, to) {
  if (is.matrix(posterior)) return(posterior[cbind(from, to)])
  p <- posterior$percent[match((from - 1) * length(posterior$names) + to, posterior$key)]
  p[is.na(p)] <- 0
  p
}

# bnlearn's arc-strength table from the arc posteriors in percent: every
# ordered pair, or for the pairs sampled (beyond `listed` variables) the
# pairs sampled one way or the other.
strength_of <- function(posterior) {
  if (is.matrix(posterior)) {
    labels <- rownames(posterior)
    pairs <- ordered_pairs(length(labels))
  } else {
    labels <- posterior$names
    n <- length(labels)
    i <- (posterior$key - 1) %/% n + 1
    j <- (posterior$key - 1) %% n + 1
    key <- sort(unique(c(posterior$key, (j - 1) * n + i)))
    pairs <- cbind((key - 1) %/% n + 1, (key - 1) %% n + 1)
  }
  forward <- posterior_at(posterior, pairs[, 1], pairs[, 2]) / 100
  backward <- posterior_at(posterior, pairs[, 2], pairs[, 1]) / 100
  # each direction is printed to a tenth of a percent: the sum may pass 1
  strength <- pmin(forward + backward, 1)
  direction <- ifelse(forward + backward > 0, forward / (forward + backward), 0)
  structure(data.frame(from = labels[pairs[, 1]], to = labels[pairs[, 2]], strength = strength,
                       direction = direction),
            nodes = labels, method = "bootstrap", threshold = 0.5,
            class = c("bn.strength", "data.frame"))
}

model_title <- function(x) {
  what <- if (x$kind == "final") paste("final model", x$rank) else paste(x$kind, "model")
  mml <- if (is.na(x$mml)) "n/a" else sprintf("%.2f%%", x$mml)
  sprintf("<velmor %s: %d arcs, cost %.2f, MML %s>", what, x$narcs, x$cost, mml)
}

#' Methods for velmor results and models
#'
#' `print` shows a result's best final model, or a model's arcs;
#' `summary` lists the final models with their costs and posteriors;
#' `as.data.frame` gives a model's arcs (of a result: final model `model`,
#' default the best); `as.matrix` a model's adjacency matrix (rows parents,
#' columns children); `as.igraph` (from the suggested package igraph) a
#' directed igraph whose edges carry `coef`, `coef_std`, `se`,
#' `significant` and `posterior`.
#'
#' @param x,object A result of [learn()] or one of its models.
#' @param model Which final model of a result.
#' @param row.names,optional Ignored, for the generic.
#' @param ... Ignored.
#' @return `print` returns `x` invisibly; the others what they say.
#' @examples
#' if (nzchar(Sys.getenv("VELMOR_BIN")) || nzchar(Sys.which("velmor"))) {
#'   fit <- learn(velmor_example())
#'   summary(fit)
#'   as.data.frame(fit)
#'   as.matrix(fit$models[[1]])
#' }
#' @name velmor-methods
NULL

#' @rdname velmor-methods
#' @export
print.velmor <- function(x, ...) {
  cat(sprintf("<velmor result: %d variables, %d chain(s), %d final models%s>\n", length(x$names),
              length(x$chains), length(x$models),
              if (is.null(x$savedir)) "" else paste0(", savefiles in ", x$savedir)))
  if (isFALSE(x$agree)) cat("The chains disagree: see $arcs$maxdiff.\n")
  print(x$models[[1]])
  invisible(x)
}

#' @rdname velmor-methods
#' @export
print.velmor_model <- function(x, ...) {
  cat(model_title(x), "\n", sep = "")
  if (nrow(x$arcs)) {
    shown <- x$arcs[c("from", "to", "coef", "se", "significant", "posterior")]
    print(shown, row.names = FALSE, digits = 3)
  }
  invisible(x)
}

#' @rdname velmor-methods
#' @export
summary.velmor <- function(object, ...) {
  all <- c(object$models, list(object$best, object$arcfreq))
  table <- data.frame(model = c(paste("final", seq_along(object$models)), "most probable", "arc-frequency"),
                      arcs = vapply(all, `[[`, 0L, "narcs"), cost = vapply(all, `[[`, 0, "cost"),
                      loglike = vapply(all, `[[`, 0, "loglike"), dam = vapply(all, `[[`, 0, "dam"),
                      seq = vapply(all, `[[`, 0, "seq"), mml = vapply(all, `[[`, 0, "mml"))
  structure(list(table = table, chains = length(object$chains), agree = object$agree,
                 maxdiff = if (is.null(object$arcs$maxdiff)) NA else max(object$arcs$maxdiff)),
            class = "summary.velmor")
}

#' @export
print.summary.velmor <- function(x, ...) {
  print(x$table, row.names = FALSE)
  if (x$chains > 1) {
    cat(sprintf("%d chains; largest difference on an arc %.1f points: the chains %s.\n", x$chains, x$maxdiff,
                if (isTRUE(x$agree)) "agree" else "DISAGREE"))
  }
  invisible(x)
}

#' @rdname velmor-methods
#' @export
as.data.frame.velmor <- function(x, row.names = NULL, optional = FALSE, model = 1, ...) {
  x$models[[model]]$arcs
}

#' @rdname velmor-methods
#' @export
as.data.frame.velmor_model <- function(x, row.names = NULL, optional = FALSE, ...) x$arcs

#' @rdname velmor-methods
#' @export
as.matrix.velmor_model <- function(x, ...) x$adjacency

#' @rdname velmor-methods
#' @export
as.matrix.velmor <- function(x, model = 1, ...) x$models[[model]]$adjacency

#' @rdname velmor-methods
#' @exportS3Method igraph::as.igraph
as.igraph.velmor_model <- function(x, ...) {
  if (!requireNamespace("igraph", quietly = TRUE)) stop("as.igraph needs the package igraph")
  vertices <- data.frame(name = x$names, sd = unname(x$sd))
  edges <- x$arcs  # every column of the arcs, from and to first
  igraph::graph_from_data_frame(edges, directed = TRUE, vertices = vertices)
}

#' @rdname velmor-methods
#' @exportS3Method igraph::as.igraph
as.igraph.velmor <- function(x, model = 1, ...) as.igraph.velmor_model(x$models[[model]])
