# Data in: every check of the table and the constraints is made here, before
# any program runs, so that an error names the column rather than a line of
# velmor's output.

fault <- function(...) stop(simpleError(paste0(...)))

# The data as a data frame of double columns with usable names.
table_of <- function(data) {
  if (is.character(data) && length(data) == 1) {
    if (!file.exists(data)) fault("no CSV file ", data)
    path <- data
    data <- utils::read.csv(path, check.names = FALSE, stringsAsFactors = FALSE)
    # the row names that write.csv(df) and pandas' to_csv() write first
    if (ncol(data) > 1 && identical(names(data)[1], "")) {
      labels <- data[[1]]
      if (anyNA(labels) || anyDuplicated(labels)) {
        fault("column 1 of ", path, " has no name, and its values repeat, so they are no row labels")
      }
      message("column 1 of ", path, " has no name and a different value in every row: taken as row labels ",
              "(as R's write.csv and pandas' to_csv write them) and left out")
      data <- data[-1]
    }
  } else if (is.matrix(data)) {
    if (is.null(colnames(data))) colnames(data) <- paste0("V", seq_len(ncol(data)))
    data <- as.data.frame(data, stringsAsFactors = FALSE, optional = TRUE)
  } else if (!is.data.frame(data)) {
    fault("data must be a data frame, a numeric matrix or the path of a CSV file, not ",
          class(data)[1])
  }
  labels <- names(data)
  if (is.null(labels)) labels <- character(ncol(data))
  labels[is.na(labels)] <- ""
  for (name in labels) {
    # velmor-chains reads the names one a line and writes them tab-separated
    if (!nzchar(name) || grepl("[\t\r\n]", name)) {
      fault("column name \"", name, "\" is empty or holds a tab or line break")
    }
  }
  twice <- labels[duplicated(labels)]
  if (length(twice)) fault("column name \"", twice[1], "\" is used twice")
  if (ncol(data) < 3) {
    fault("velmor needs at least 3 variables, the data have ", ncol(data))
  }
  if (nrow(data) < 2) fault("velmor needs at least 2 cases, the data have ", nrow(data))

  columns <- list()
  for (name in labels) {
    col <- data[[name]]
    if (!is.numeric(col) || is.object(col)) {
      fault("column \"", name, "\" is not numeric (", class(col)[1], ")")
    }
    col <- as.double(col)
    missing <- sum(is.na(col))
    if (missing) {
      fault("column \"", name, "\" has ", missing, " missing value", if (missing > 1) "s")
    }
    if (any(!is.finite(col))) fault("column \"", name, "\" has an infinite value")
    if (all(col == col[1])) fault("column \"", name, "\" is constant")
    columns[[name]] <- col
  }
  # two equal columns make every regression on both fail to solve
  same <- duplicated(unname(columns))
  if (any(same)) {
    second <- which(same)[1]
    first <- which(vapply(columns, identical, logical(1), columns[[second]]))[1]
    fault("column \"", labels[second], "\" duplicates column \"", labels[first], "\"")
  }
  if (nrow(data) <= ncol(data)) {
    warning("only ", nrow(data), " cases for ", ncol(data), " variables: their correlations are singular, so ",
            "regressions on many parents cannot be solved and the models found say little", call. = FALSE)
  }
  structure(as.data.frame(columns, check.names = FALSE, optional = TRUE), names = labels)
}

# The precedence pairs, variables numbered from 1, for "i earlier than j":
# the pairs of `before` and every pair from one tier to a later one.
constraints_of <- function(labels, before = NULL, tiers = NULL) {
  number <- function(name) {
    k <- match(as.character(name), labels)
    if (length(name) != 1 || is.na(k)) {
      fault("constraint names unknown variable \"", paste(name, collapse = " "), "\"")
    }
    k
  }
  if (is.null(before)) before <- list()
  if (is.matrix(before) || is.data.frame(before)) {
    if (ncol(before) != 2) fault("before needs two columns (earlier, later), not ", ncol(before))
    rows <- as.matrix(before)  # factors become their labels
    before <- lapply(seq_len(nrow(rows)), function(r) as.character(rows[r, ]))
  } else if (!is.list(before)) {
    before <- list(before)
  }
  pairs <- matrix(integer(0), ncol = 2)
  for (pair in before) {
    pair <- unlist(pair)
    if (length(pair) != 2) {
      fault("a constraint is a pair (earlier, later), not ", paste(pair, collapse = " "))
    }
    a <- number(pair[1])
    b <- number(pair[2])
    if (a == b) fault("variable \"", pair[1], "\" cannot come before itself")
    pairs <- rbind(pairs, c(a, b))
  }
  if (is.null(tiers)) tiers <- list()
  if (!is.list(tiers)) fault("tiers must be a list of character vectors of names")
  levels <- list()
  tiered <- integer(0)
  for (tier in tiers) {
    level <- integer(0)
    for (name in as.character(unlist(tier))) {
      v <- number(name)
      if (v %in% tiered) fault("variable \"", name, "\" is in more than one tier")
      tiered <- c(tiered, v)
      level <- c(level, v)
    }
    levels[[length(levels) + 1]] <- level
  }
  for (t in seq_along(levels)) {
    for (later in levels[-seq_len(t)]) {
      pairs <- rbind(pairs, as.matrix(expand.grid(levels[[t]], later)))
    }
  }
  storage.mode(pairs) <- "integer"
  pairs <- unname(pairs[!duplicated(pairs), , drop = FALSE])  # velmor refuses a pair given twice
  loop <- cycle_of(pairs, length(labels))
  if (length(loop)) {
    # velmor would refuse the constraint that closes it, with a number only
    fault("the constraints contradict each other: ",
          paste0("\"", labels[loop], "\"", collapse = " before "))
  }
  pairs
}

# A cycle of the directed graph of `pairs` on n vertices, as its vertices
# with the first repeated at the end; integer(0) when there is none.
cycle_of <- function(pairs, n) {
  state <- integer(n)  # 0 unseen, 1 on the path, 2 done
  path <- integer(0)
  found <- integer(0)
  visit <- function(v) {
    state[v] <<- 1L
    path <<- c(path, v)
    for (w in pairs[pairs[, 1] == v, 2]) {
      if (length(found)) return()
      if (state[w] == 1L) {
        found <<- c(path[match(w, path):length(path)], w)
        return()
      }
      if (state[w] == 0L) visit(w)
    }
    path <<- path[-length(path)]
    state[v] <<- 2L
  }
  for (v in seq_len(n)) if (state[v] == 0L && !length(found)) visit(v)
  found
}

# velmor's data file: the counts, then one case a line; 17 significant
# digits read back as the same double.
write_data <- function(frame, path) {
  cells <- matrix(sprintf("%.17g", as.matrix(frame)), nrow = nrow(frame))
  # a row's cells pasted column by column: apply's row by row is slow at thousands of columns
  rows <- do.call(paste, lapply(seq_len(ncol(cells)), function(j) cells[, j]))
  writeLines(c(paste(ncol(frame), nrow(frame)), rows), path)
}

write_names <- function(labels, path) {
  con <- file(path, "wb")
  on.exit(close(con))
  writeBin(charToRaw(enc2utf8(paste0(labels, "\n", collapse = ""))), con)
}

#' Example data: seven variables with two colliders
#'
#' 1000 cases simulated from a linear model of the variables x1..x7 with the
#' arcs x1 -> x3, x2 -> x3, x3 -> x4, x4 -> x5, x6 -> x5 and x3 -> x7
#' (colliders at x3 and x5), shipped with the package.
#'
#' @return A data frame of 1000 rows and the columns x1..x7.
#' @examples
#' df <- velmor_example()
#' round(cor(df), 2)
#' @export
velmor_example <- function() {
  path <- system.file("extdata", "collider7.txt", package = "velmor", mustWork = TRUE)
  values <- scan(path, quiet = TRUE)
  nv <- values[1]
  nc <- values[2]
  frame <- as.data.frame(matrix(values[-(1:2)], nrow = nc, ncol = nv, byrow = TRUE))
  names(frame) <- paste0("x", seq_len(nv))
  frame
}
