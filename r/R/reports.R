# velmor's results read back from velmor-graph's export and velmor-chains'
# arc table. Anything not of their form is an error rather than a guess.

velmor_error <- function(message, status = NA_integer_, output = "", class = NULL) {
  text <- if (is.na(status)) message else paste0(message, " (exit status ", status, ")")
  stop(structure(class = c(class, "velmor_error", "error", "condition"),
                 list(message = text, call = NULL, status = status, output = output)))
}

unexpected <- function(what, text) velmor_error(paste0(what, ": ", encodeString(text, quote = "\"")))

# velmor-graph's JSON export of one savefile (--format json), checked to be
# that file and to name the variables `labels`.
read_export <- function(path, labels) {
  found <- tryCatch(jsonlite::fromJSON(path, simplifyVector = FALSE),
                    error = function(e) velmor_error(paste0("cannot read velmor-graph's export ", path, ": ",
                                                            conditionMessage(e))))
  if (!is.list(found) || !identical(found$format, "velmor-graph results") || !identical(found$version, 1L)) {
    velmor_error(paste(path, "is not velmor-graph's export version 1"))
  }
  if (!identical(unlist(found$variables), enc2utf8(labels))) {
    velmor_error(paste("velmor-graph's export", path, "names other variables"))
  }
  found
}

# The package's figures keep the precision of velmor's report, as they always
# had; the export holds them whole. sprintf rounds as velmor's printf does.
printed <- function(x, places) if (is.null(x)) NA_real_ else as.numeric(sprintf("%.*f", places, x))

# The export's arc posteriors: the pairs (a two-column matrix of variable
# numbers, row by row) that some step had and their percents, to one decimal
# as velmor's table h prints them.
export_arcs <- function(found, nv) {
  rows <- found$arcposteriors
  i <- vapply(rows, function(r) as.numeric(r$parent), 0)
  j <- vapply(rows, function(r) as.numeric(r$child), 0)
  bad <- which(i < 1 | i > nv | j < 1 | j > nv | i == j)
  if (length(bad)) velmor_error("an arc posterior of velmor-graph's export names no variable")
  list(pairs = cbind(i, j, deparse.level = 0),
       percent = printed(vapply(rows, function(r) as.numeric(r$posterior), 0), 1),
       steps = found$run$samplesteps)
}

# One model of the export (a final one, best or arcfreq) in the fields the
# package's models have; `report` is velmor's own text of it.
export_model <- function(entry, nv, report) {
  field <- function(name) {
    if (!name %in% names(entry)) velmor_error(paste("velmor-graph's export lacks the field", name, "of a model"))
    entry[[name]]
  }
  kind <- field("kind")
  if (!kind %in% c("final", "most probable", "arc-frequency")) velmor_error(paste("unknown kind of model", kind))
  post <- field("posteriors")
  if (is.null(post)) velmor_error("velmor-graph's export has no posteriors: no sampling results")
  match <- field("match")
  state <- field("relprior_state")
  rel_prior <- switch(state, value = printed(field("relprior"), 3), infinite = Inf, unknown = NA_real_,
                      "over 99" = NA_real_, velmor_error(paste("unknown relative prior state", state)))
  arcs <- field("arcs")
  num <- function(name) vapply(arcs, function(a) as.numeric(a[[name]]), 0)
  from <- num("parent")
  to <- num("child")
  if (any(from < 1 | from > nv | to < 1 | to > nv | from == to)) {
    velmor_error("an arc of velmor-graph's export names no variable")
  }
  nodes <- field("nodes")
  if (length(nodes) != nv) velmor_error("velmor-graph's export has a node per variable")
  if (length(arcs) != field("narcs")) velmor_error("a model of velmor-graph's export lists other arcs than it counts")
  list(kind = kind, rank = if (is.null(entry$rank)) NA_integer_ else as.integer(entry$rank),
       narcs = as.integer(field("narcs")), loglike = printed(field("loglike"), 2), cost = printed(field("rawcost"), 2),
       match = if (is.null(match)) NA_character_ else if (isTRUE(match$same)) "Same" else "Like",
       kept = if (is.null(match)) NA_integer_ else as.integer(match$kept),
       final = if (is.null(match)) NA_integer_ else as.integer(match$final),
       rel_prior = rel_prior, dam = printed(post$dam, 2), seq = printed(post$seq, 2), mml = printed(post$mml, 2),
       perms = if (is.null(entry$perms)) NA_real_ else as.numeric(entry$perms), report = report,
       from = as.integer(from), to = as.integer(to), coef_std = num("coef_std"), se_std = num("se"),
       significant = vapply(arcs, function(a) isTRUE(a$significant), TRUE),
       compelled = vapply(arcs, function(a) isTRUE(a$compelled), TRUE),
       sd_std = vapply(nodes, function(n) as.numeric(n$sd), 0))
}

# The most variables for which every ordered pair has its row in the arc tables.
listed <- 2000

# velmor-chains' arcs.tsv, checked line by line: one row per ordered pair,
# parents in variable order, or beyond `listed` variables (every FALSE)
# only the pairs some chain sampled, in the same order (the others are 0.0
# in every chain). The pairs (a two-column matrix of variable numbers) and
# the values, a column for each chain, pooled and maxdiff.
read_arcsfile <- function(path, labels, k, every = length(labels) <= listed) {
  text <- readChar(path, file.size(path), useBytes = TRUE)
  Encoding(text) <- "UTF-8"
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  head <- c("parent", "child", paste0("chain", seq_len(k)), "pooled", "maxdiff")
  n <- length(labels)
  if (!length(lines) || lines[1] != paste(head, collapse = "\t")) unexpected(paste("unknown header in", path), lines[1])
  rows <- lines[-1]
  if ((every && length(rows) != n * (n - 1)) || !endsWith(text, "\n")) {
    unexpected(paste(path, "should have", if (every) n * (n - 1) else "its", "rows and end its last line"),
               length(rows))
  }
  cells <- strsplit(rows, "\t", fixed = TRUE)
  bad <- which(lengths(cells) != length(head))
  if (length(bad)) unexpected(paste("unknown row in", path), rows[bad[1]])
  cells <- matrix(as.character(unlist(cells)), ncol = length(head), byrow = TRUE)
  from <- match(cells[, 1], labels)
  to <- match(cells[, 2], labels)
  key <- (from - 1) * n + to
  misplaced <- is.na(key) | from == to | c(FALSE, diff(key) <= 0)
  if (every) {
    pairs <- ordered_pairs(n)
    misplaced <- misplaced | key != (pairs[, 1] - 1) * n + pairs[, 2]
  }
  bad <- which(misplaced)
  if (length(bad)) unexpected(paste("unknown row in", path), rows[bad[1]])
  numbers <- cells[, -(1:2), drop = FALSE]
  bad <- which(rowSums(!array(grepl("^[0-9]+\\.[0-9]$", numbers), dim(numbers))) > 0)
  if (length(bad)) unexpected(paste("unknown number in", path), rows[bad[1]])
  values <- matrix(as.numeric(numbers), ncol = k + 2, dimnames = list(NULL, head[-(1:2)]))
  list(pairs = cbind(from, to, deparse.level = 0), values = values)
}

# Every ordered pair of n variables, parents first then children, in
# variable order: the rows of velmor-chains' table.
ordered_pairs <- function(n) {
  pairs <- as.matrix(expand.grid(to = seq_len(n), from = seq_len(n))[, 2:1])
  unname(pairs[pairs[, 1] != pairs[, 2], , drop = FALSE])
}
