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
#' standardised figures with two decimals; here they are worked out again
#' from the data as velmor does, to full precision (and checked against
#' velmor's), and the data-unit ones are those times sd(child) / sd(parent):
#' `coef` is what [stats::lm()] gives on the same parents.
#'
#' @name velmor-class
#' @aliases velmor velmor_model
NULL

# A model from its parsed report. velmor prints the standardised figures
# with two decimals; they are worked out again here from the data's
# correlations as velmor does (the regression of each variable on all its
# parents, the standard error from the significant ones), and must round to
# what it printed. `r` is the data's correlation matrix, `scale` its
# columns' deviations (both given once for all the models of a learn). With the posteriors
# of the pairs sampled (beyond `listed` variables, see posterior_at) each
# child's correlations come from its own columns, and the adjacency and the
# class are sparse matrices of the Matrix package: no nv x nv table is made.
make_model <- function(parsed, labels, posterior, frame, r = if (is.matrix(posterior)) stats::cor(frame),
                       scale = scales_of(frame)) {
  nv <- length(labels)
  large <- !is.matrix(posterior)
  coef_std <- se_std <- numeric(length(parsed$from))
  sd_std <- rep(1, nv)
  for (v in unique(parsed$to)) {
    at <- which(parsed$to == v)
    pa <- parsed$from[at]
    k <- length(pa)
    rr <- if (large) stats::cor(frame[c(pa, v)]) else r[c(pa, v), c(pa, v), drop = FALSE]
    b <- solve(rr[seq_len(k), seq_len(k), drop = FALSE], rr[seq_len(k), k + 1])
    sig <- which(parsed$significant[at])
    determ <- if (length(sig)) det(rr[sig, sig, drop = FALSE]) else 1
    coef_std[at] <- b
    se_std[at] <- 1 / sqrt(nrow(frame) * exp(log(determ) / length(pa)))
    sd_std[v] <- sqrt(1 - sum(b * rr[seq_len(k), k + 1]))
  }
  printed <- c(parsed$coef_std, parsed$se_std, parsed$sd_std)
  if (any(abs(c(coef_std, se_std, sd_std) - printed) > 0.00501)) {
    velmor_error(paste("the regressions of the data do not give the figures velmor printed for",
                       model_caption(parsed)))
  }
  if (large) {
    compelled <- compelled_arcs(nv, parsed$from, parsed$to)
    sparse <- function(i, j) Matrix::sparseMatrix(i = i, j = j, x = rep(1, length(i)), dims = c(nv, nv),
                                                  dimnames = list(labels, labels))
    adjacency <- sparse(parsed$from, parsed$to)
    cpdag <- sparse(c(parsed$from, parsed$to[!compelled]), c(parsed$to, parsed$from[!compelled]))
  } else {
    adjacency <- matrix(0L, nv, nv, dimnames = list(labels, labels))
    adjacency[cbind(parsed$from, parsed$to)] <- 1L
    cpdag <- cpdag_of(adjacency)
  }
  ratio <- scale[parsed$to] / scale[parsed$from]
  arcs <- data.frame(from = labels[parsed$from], to = labels[parsed$to],
                     coef = coef_std * ratio, coef_std = coef_std, se = se_std * ratio, se_std = se_std,
                     significant = parsed$significant, posterior = posterior_at(posterior, parsed$from, parsed$to))
  fields <- parsed[c("kind", "rank", "narcs", "cost", "loglike", "dam", "seq", "mml", "rel_prior", "perms",
                     "match", "kept", "final", "report")]
  structure(c(fields, list(names = labels, adjacency = adjacency, cpdag = cpdag,
                           sd = stats::setNames(sd_std * scale, labels), sd_std = stats::setNames(sd_std, labels),
                           arcs = arcs)),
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

# Which arcs from[k] -> to[k] of a DAG every graph of its equivalence class
# has, by Chickering's labelling (D. M. Chickering, "A transformational
# characterization of equivalent Bayesian network structures", UAI 1995), as
# velmor-graph finds them: the arcs in the topological order of their
# children, each child's labelled from the arcs into its last-placed parent.
# It works on the arcs alone, for graphs too large for cpdag_of's matrices.
compelled_arcs <- function(n, from, to) {
  na <- length(from)
  into <- split(seq_len(na), factor(to, levels = seq_len(n)))
  out <- split(to, factor(from, levels = seq_len(n)))
  left <- tabulate(to, n)
  topo <- which(left == 0)
  h <- 0
  while (h < length(topo)) {
    h <- h + 1
    for (c in out[[topo[h]]]) {
      left[c] <- left[c] - 1
      if (left[c] == 0) topo <- c(topo, c)
    }
  }
  if (length(topo) != n) velmor_error("a model of velmor's has a cycle")
  place <- integer(n)
  place[topo] <- seq_len(n)
  # label: 0 not yet, 1 compelled, 2 reversible; paof[w] == y marks w as a
  # parent of y (arc paarc[w]), pax[w] == y as a parent of y's last-placed parent
  label <- integer(na)
  paof <- paarc <- pax <- integer(n)
  for (y in topo) {
    arcs <- into[[y]]
    if (!length(arcs)) next
    ws <- from[arcs]
    paof[ws] <- y
    paarc[ws] <- arcs
    last <- which.max(place[ws])
    x <- ws[last]
    done <- FALSE
    for (a in into[[x]]) {
      w <- from[a]
      pax[w] <- y
      if (label[a] != 1L) next
      if (paof[w] != y) {
        # w -> x -> y with w and y apart: every arc into y is compelled
        label[arcs] <- 1L
        done <- TRUE
        break
      }
      label[paarc[w]] <- 1L
    }
    if (done) next
    # a parent z of y apart from x makes x -> y <- z a v-structure
    mark <- if (any(ws != x & pax[ws] != y)) 1L else 2L
    label[arcs[last]] <- mark
    label[arcs[label[arcs] == 0L]] <- mark
  }
  label == 1L
}

# The completed partially directed graph of a DAG's equivalence class: the
# skeleton with its v-structures oriented, then Meek's rules R1-R3 applied
# until none fires (C. Meek, "Causal inference and causal explanation with
# background knowledge", UAI 1995; R4 is needed only with background
# knowledge). cp[a, b] = 1 and cp[b, a] = 1 is an undirected arc.
cpdag_of <- function(adj) {
  n <- nrow(adj)
  cp <- (adj | t(adj)) * 1L
  dimnames(cp) <- dimnames(adj)
  for (c in seq_len(n)) {
    pa <- which(adj[, c] == 1L)
    for (a in pa) for (b in pa) {
      if (a < b && !adj[a, b] && !adj[b, a]) cp[c, a] <- cp[c, b] <- 0L
    }
  }
  repeat {
    changed <- FALSE
    # only the undirected arcs can change, a few of them
    open <- which(cp == 1L & t(cp) == 1L, arr.ind = TRUE)
    for (k in seq_len(nrow(open))) {
      a <- open[k, 1]
      b <- open[k, 2]
      if (cp[b, a] == 0L) next  # oriented the other way meanwhile
      directed <- cp == 1L & t(cp) == 0L
      near <- cp == 1L | t(cp) == 1L
      # R1: c -> a - b, c and b apart: a -> b
      r1 <- any(directed[, a] & !near[, b] & seq_len(n) != b)
      # R2: a -> c -> b: a -> b
      r2 <- any(directed[a, ] & directed[, b])
      # R3: a - c -> b and a - d -> b, c and d apart: a -> b
      into <- which(cp[a, ] == 1L & cp[, a] == 1L & directed[, b])
      r3 <- length(into) > 1 && any(!near[into, into] & upper.tri(diag(length(into))))
      if (r1 || r2 || r3) {
        cp[b, a] <- 0L
        changed <- TRUE
      }
    }
    if (!changed) break
  }
  cp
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
