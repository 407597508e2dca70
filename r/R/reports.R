# velmor's printed reports read back. Every line must have the form velmor
# prints; anything else is an error rather than a guess.

NUM <- "-?[0-9]+\\.[0-9][0-9]"
NUM3 <- "-?[0-9]+\\.[0-9][0-9][0-9]"

velmor_error <- function(message, status = NA_integer_, output = "", class = NULL) {
  text <- if (is.na(status)) message else paste0(message, " (exit status ", status, ")")
  stop(structure(class = c(class, "velmor_error", "error", "condition"),
                 list(message = text, call = NULL, status = status, output = output)))
}

unexpected <- function(what, text) velmor_error(paste0(what, ": ", encodeString(text, quote = "\"")))

# The groups of a whole-string match of `pattern`, or NULL; "" for a group
# that took no part.
whole <- function(pattern, text) {
  m <- regmatches(text, regexec(paste0("^(?:", pattern, ")$"), text, perl = TRUE))[[1]]
  if (length(m)) m[-1] else NULL
}

check_startup <- function(text) {
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  # what velmor says of data with no more cases than variables; table_of warns of it
  if (length(lines) == 5 && startsWith(lines[2], "Only ")) lines <- lines[-(2:3)]
  ok <- length(lines) == 3 && endsWith(text, "\n") &&
    !is.null(whole("Enter name of data file: +[0-9]+ variables, +[0-9]+ cases", lines[1])) &&
    !is.null(whole(paste0("Initial cost with no arcs = +", NUM), lines[2])) &&
    lines[3] == "For menu, type ?"
  if (!ok) unexpected("velmor's start-up is not as expected", text)
}

# The answer to restoring savefile `name`: the number of final models.
restored <- function(text, name) {
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  final <- if (length(lines) == 4) whole(" *[0-9]+ kept models, +([0-9]+) final models, Sample size [0-9]+", lines[3])
  ok <- !is.null(final) &&
    lines[1] == paste0("Savefile name: ::::::::: Restore from file ", name, " ::::::") &&
    lines[2] == paste0("Models restored from ", name)
  if (!ok) velmor_error(if (length(lines) > 1) lines[2] else trimws(text))
  as.integer(final[1])
}

# One full model report (n K f, m 0 f or m -1 f) of variables `labels`;
# `posterior` is the nv x nv matrix of arc posteriors in percent.
parse_report <- function(text, labels, posterior) {
  if (!endsWith(text, "\n")) unexpected("a model report does not end its last line", text)
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  nv <- length(labels)
  if (!(length(lines) %in% (2 * nv + 4:5))) {
    unexpected(paste("a full model report of", nv, "variables has", length(lines), "lines"), text)
  }
  m <- whole("::::::::::::  (?: *([0-9]+)-th final|(Most probable single)|(Arc-frequency-based)) model\\.", lines[1])
  if (is.null(m)) unexpected("unknown model report title", lines[1])
  kind <- if (nzchar(m[1])) "final" else if (nzchar(m[2])) "most probable" else "arc-frequency"
  rank <- if (nzchar(m[1])) as.integer(m[1]) else NA_integer_
  m <- whole(sprintf(" *([0-9]+) arcs,  -LogLike +(%s),  RawCost +(%s)", NUM, NUM), lines[2])
  if (is.null(m)) unexpected("unknown cost line", lines[2])
  narcs <- as.integer(m[1])
  loglike <- as.numeric(m[2])
  cost <- as.numeric(m[3])

  at <- 3
  match <- NA_character_
  kept <- final <- NA_integer_
  m <- whole(paste0("(Same|Like) M *([0-9]+) (?:  Becomes| Scrubs to  M *[0-9]+  Part of|",
                    " Joins with M *[0-9]+  Part of) N *([0-9]+)"), lines[at])
  if (!is.null(m)) {
    match <- m[1]
    kept <- as.integer(m[2])
    final <- as.integer(m[3])
    at <- at + 1
  }
  # a relative prior too large for a double prints as inf (large problems)
  m <- whole(sprintf("Rel Prior (?: *(%s|inf)|unknown|> 99 \\?\\?)  Posteriors: DAM: *(%s)  SEQ: *(%s)  MML:(?: *(%s)|   n/a)",
                     NUM3, NUM, NUM, NUM), lines[at])
  if (is.null(m)) unexpected("unknown posterior line", lines[at])
  num <- function(s) if (nzchar(s)) as.numeric(s) else NA_real_
  rel_prior <- num(m[1])
  dam <- as.numeric(m[2])
  seq <- as.numeric(m[3])
  mml <- num(m[4])
  at <- at + 1
  m <- whole("Perms +(-?[0-9]+)|(Perms too big\\.)", lines[at])
  if (is.null(m)) unexpected("unknown orderings line", lines[at])
  perms <- num(m[1])
  at <- at + 1
  if (length(lines) - at + 1 != 2 * nv) unexpected("a model report lacks node blocks", text)

  from <- to <- integer(0)
  coef_std <- se_std <- numeric(0)
  significant <- logical(0)
  sd_std <- numeric(nv)
  # every line's pattern matched at once: one compiled pattern, not one per line
  index <- at + 2 * (seq_len(nv) - 1)
  heads <- regmatches(lines[index], regexec("^(?:V +([0-9]+)      <- (.*))$", lines[index], perl = TRUE))
  nodes <- regmatches(lines[index + 1],
                      regexec(sprintf("^(?: SD *(%s)(?: C\\+- *(%s)((?: +%s)+))?)$", NUM, NUM, NUM),
                              lines[index + 1], perl = TRUE))
  for (v in seq_len(nv)) {
    head <- lines[index[v]]
    line <- lines[index[v] + 1]
    m <- heads[[v]][-1]
    if (!length(m) || as.integer(m[1]) != v || nchar(m[2]) %% 6) {
      unexpected(paste("unknown parent line of variable", v), head)
    }
    width <- nchar(m[2])
    cells <- if (width) substring(m[2], seq(1, width, 6), seq(6, width, 6)) else character(0)
    parents <- suppressWarnings(as.integer(substr(cells, 1, 5)))
    bad <- which(!grepl("^ *[0-9]+[ ?~]$", cells) | parents < 1 | parents > nv)
    if (length(bad)) unexpected(paste("unknown parent of variable", v), cells[bad[1]])
    significant <- c(significant, substr(cells, 6, 6) != "?")
    m <- nodes[[v]][-1]
    if (!length(m)) m <- NULL
    coefs <- if (!is.null(m) && nzchar(m[3])) as.numeric(strsplit(trimws(m[3]), " +")[[1]]) else numeric(0)
    if (is.null(m) || length(coefs) != length(parents)) {
      unexpected(paste("unknown node line of variable", v), line)
    }
    sd_std[v] <- as.numeric(m[1])
    from <- c(from, parents)
    to <- c(to, rep(v, length(parents)))
    coef_std <- c(coef_std, coefs)
    se_std <- c(se_std, rep(if (length(parents)) as.numeric(m[2]) else numeric(0), length(parents)))
  }
  if (length(from) != narcs) {
    unexpected(paste("a report of", narcs, "arcs lists", length(from)), text)
  }
  list(kind = kind, rank = rank, narcs = narcs, loglike = loglike, cost = cost, match = match,
       kept = kept, final = final, rel_prior = rel_prior, dam = dam, seq = seq, mml = mml,
       perms = perms, report = text, from = from, to = to, coef_std = coef_std, se_std = se_std,
       significant = significant, sd_std = sd_std)
}

# The most variables whose arc table h prints whole.
listed <- 2000

# Command h: the nv x nv matrix of arc posteriors in percent (row parent,
# column child, NA on the diagonal) with the sampling steps. Beyond `listed`
# variables, where h lists the arcs seen, their pairs (a two-column matrix,
# row by row) and percents instead of the matrix.
parse_arctable <- function(text, nv) {
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  m <- if (length(lines) >= 2) whole("\tbased on +([0-9]+) sample steps\\.", lines[2])
  if (is.null(m) || lines[1] != "Table of percent frequency of arcs from Vrow to Vcol" ||
      !endsWith(text, "\n")) {
    unexpected("unknown arc table", text)
  }
  steps <- as.numeric(m[1])
  if (nv > listed) {
    # the others are 0.0
    rows <- lines[-(1:2)]
    cells <- regmatches(rows, regexec("^ *([0-9]+) -> *([0-9]+) +([0-9]+\\.[0-9])$", rows))
    ok <- lengths(cells) == 4
    fields <- matrix(as.character(unlist(cells[ok])), ncol = 4, byrow = TRUE)
    i <- as.numeric(fields[, 2])
    j <- as.numeric(fields[, 3])
    bad <- which(!ok)
    if (!length(bad)) bad <- which(i < 1 | i > nv | j < 1 | j > nv | i == j)
    if (length(bad)) unexpected("unknown line of the arc list", rows[bad[1]])
    return(list(pairs = cbind(i, j, deparse.level = 0), percent = as.numeric(fields[, 4]), steps = steps))
  }
  table <- matrix(NA_real_, nv, nv)
  at <- 3
  for (i in seq_len(nv)) {
    cells <- character(0)
    lead <- sprintf("%3d\t", i)
    while (length(cells) < nv) {
      line <- if (at <= length(lines)) lines[at] else ""
      body <- substring(line, nchar(lead) + 1)
      if (!startsWith(line, lead) || nchar(body) != 6 * min(10, nv - length(cells))) {
        unexpected(paste("unknown arc table row", i), line)
      }
      cells <- c(cells, substring(body, seq(1, nchar(body), 6), seq(6, nchar(body), 6)))
      lead <- "\t"
      at <- at + 1
    }
    for (j in seq_len(nv)) {
      if (j == i) {
        if (cells[j] != "    * ") unexpected("unknown arc table diagonal", cells[j])
      } else if (!is.null(whole(" *[0-9]+\\.[0-9]", cells[j]))) {
        table[i, j] <- as.numeric(cells[j])
      } else {
        unexpected("unknown arc table cell", cells[j])
      }
    }
  }
  if (at <= length(lines)) unexpected("unknown lines after the arc table", paste(lines[at:length(lines)], collapse = "\n"))
  list(table = table, steps = steps)
}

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
