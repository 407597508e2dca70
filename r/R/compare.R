# A learned graph against a known one, by velmor-graph compare, so that the
# figures are the command's own.

compare_counts <- c("arcs", "tp", "fp", "fn", "reversed", "shd", "skelshd", "cpdagshd")
compare_ratios <- c("skelprec", "skelrec", "arcprec", "arcrec")

# A path as it is, else the graph as list(nodes, from, to).
graph_for_compare <- function(g, what) {
  if (is.character(g) && length(g) == 1) {
    if (!file.exists(g) || dir.exists(g)) fault(what, " \"", g, "\" is not a file")
    return(normalizePath(g))
  }
  if (inherits(g, "velmor_model")) {
    return(list(nodes = g$names, from = as.character(g$arcs$from), to = as.character(g$arcs$to)))
  }
  if (inherits(g, "igraph")) {
    if (!requireNamespace("igraph", quietly = TRUE)) fault("an igraph ", what, " needs the package igraph")
    ends <- igraph::as_edgelist(g, names = TRUE)
    nodes <- igraph::V(g)$name
    if (is.null(nodes)) nodes <- as.character(seq_len(igraph::vcount(g)))
    return(list(nodes = nodes, from = as.character(ends[, 1]), to = as.character(ends[, 2])))
  }
  if (is.matrix(g) || inherits(g, "Matrix")) {
    if (nrow(g) != ncol(g)) fault(what, " is a matrix of ", nrow(g), " rows and ", ncol(g), " columns, not square")
    nodes <- colnames(g)
    if (is.null(nodes)) nodes <- as.character(seq_len(ncol(g)))
    at <- which(as.matrix(g) != 0, arr.ind = TRUE)
    return(list(nodes = nodes, from = nodes[at[, 1]], to = nodes[at[, 2]]))
  }
  if (is.data.frame(g) && ncol(g) >= 2) {
    from <- as.character(g[[1]])
    to <- as.character(g[[2]])
    return(list(nodes = unique(c(from, to)), from = from, to = to))
  }
  fault(what, " must be a velmor model, an igraph, an adjacency matrix, a data frame of arcs (from, to) or ",
        "the path of a model file, edge list or adjacency matrix, not ", class(g)[1])
}

#' Compare a model with a known graph
#'
#' Compares `model` with `truth` as `velmor-graph compare` does (its manual
#' page defines the figures) and returns them.
#'
#' @param truth,model A model of a [learn()] result, an igraph, an adjacency
#'   matrix (rows parents), a data frame whose first two columns are the arcs'
#'   parents and children, or the path of a velmor model file, an edge list
#'   or an adjacency matrix (CSV).
#' @param names The names of variables 1, 2, ... of numbered files, and the
#'   variables of the comparison (default: the variables of the graphs
#'   given, in their order, when either is not a path).
#' @param bindir A folder that holds the programs; see [velmor_program()].
#' @return A named list: `arcs`, `tp`, `fp`, `fn`, `reversed`, `shd`,
#'   `skelshd`, `cpdagshd` (`NA` where the model has a cycle), `skelprec`,
#'   `skelrec`, `arcprec` and `arcrec` (`NaN` over 0).
#' @examples
#' \dontrun{
#' fit <- learn(velmor_example())
#' truth <- data.frame(from = c("x1", "x2", "x3", "x4", "x6", "x3"),
#'                     to = c("x3", "x3", "x4", "x5", "x5", "x7"))
#' compare(truth, fit$models[[1]])$cpdagshd
#' }
#' @export
compare <- function(truth, model, names = NULL, bindir = NULL) {
  graphs <- list(graph_for_compare(truth, "truth"), graph_for_compare(model, "model"))
  given <- Filter(is.list, graphs)
  own <- "the names given"  # what the scratch names file stands for in messages
  if (is.null(names) && length(given)) {
    names <- unique(unlist(lapply(given, `[[`, "nodes")))
    own <- if (length(given) == 2) "the graphs given" else c("the truth", "the model")[vapply(graphs, is.list, TRUE)]
  }
  if (!is.null(names)) {
    names <- as.character(names)
    if (anyDuplicated(names)) fault("a name is given twice")
    bad <- names[!nzchar(names) | grepl("[\t\r\n]", names)]
    if (length(bad)) fault("the variable name \"", bad[1], "\" is empty or holds a tab or line break")
  }
  tool <- velmor_program("velmor-graph", bindir)
  work <- tempfile("velmor-")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE))
  args <- c("compare", "-o", "figures.tsv")
  if (!is.null(names)) {
    write_names(names, file.path(work, "names"))
    args <- c(args, "--names", "names")
  }
  shown <- c("truth", "model")
  for (k in 1:2) {
    g <- graphs[[k]]
    if (is.character(g)) {
      args <- c(args, g)
      next
    }
    number <- match(c(g$from, g$to), names)
    if (anyNA(number)) fault("variable \"", c(g$from, g$to)[is.na(number)][1], "\" is not among the names")
    n <- length(g$from)
    # by number, so that a name made of digits stays itself
    lines <- paste0(number[seq_len(n)], "\t", number[n + seq_len(n)], "\n", collapse = "")
    writeBin(charToRaw(paste0("parent\tchild\n", if (n) lines else "")), file.path(work, shown[k]))
    args <- c(args, shown[k])
  }
  run <- run_in(work, tool, args)
  if (run$status != 0) {
    said <- gsub("velmor-graph: ", "", trimws(run$err), fixed = TRUE)
    said <- gsub("the names file names lacks", paste(own, if (own == "the graphs given") "lack" else "lacks"), said,
                 fixed = TRUE)
    said <- gsub("--names FILE", "names =", said, fixed = TRUE)
    velmor_error(if (nzchar(said)) said else "velmor-graph compare failed", run$status, run$out)
  }
  lines <- readLines(file.path(work, "figures.tsv"), encoding = "UTF-8")
  if (length(lines) != 2 || !identical(strsplit(lines[1], "\t")[[1]], c("model", compare_counts, compare_ratios))) {
    unexpected("unknown table from velmor-graph compare", paste(lines, collapse = "\n"))
  }
  cells <- strsplit(lines[2], "\t")[[1]][-1]
  figures <- list()
  for (k in seq_along(cells)) {
    key <- c(compare_counts, compare_ratios)[k]
    figures[[key]] <- if (cells[k] == "NA") {
      if (key %in% compare_counts) NA_integer_ else NaN
    } else if (key %in% compare_counts) {
      as.integer(cells[k])
    } else {
      as.numeric(cells[k])
    }
  }
  figures
}
