# The programs the tests run: $VELMOR_BIN (as the build's test sets it), else
# the PATH. Without either, the tests that need them are skipped.
bindir <- function() {
  folder <- Sys.getenv("VELMOR_BIN")
  if (nzchar(folder)) {
    if (!file.exists(file.path(folder, "velmor"))) stop("no velmor program in VELMOR_BIN=", folder)
    return(normalizePath(folder))
  }
  found <- Sys.which("velmor")
  if (!nzchar(found)) skip("velmor is neither in VELMOR_BIN nor on the PATH")
  dirname(found)
}

chainsdir <- function() {
  folder <- bindir()
  if (!file.exists(file.path(folder, "velmor-chains"))) skip(paste("velmor-chains is not in", folder))
  folder
}

# The source tree, where the build's test names it.
source_tree <- function() {
  folder <- Sys.getenv("VELMOR_SOURCE")
  if (!nzchar(folder)) skip("VELMOR_SOURCE does not name the source tree")
  folder
}

# One learn on the example per test file run: it takes a fraction of a second
# but the tests read it many times.
example_fit <- local({
  fit <- NULL
  function() {
    if (is.null(fit)) fit <<- learn(velmor_example(), seed = 1, bindir = bindir())
    fit
  }
})

# velmor's whole output for the typed lines in `dir`; it must end by quitting.
session <- function(dir, lines) {
  old <- setwd(dir)
  on.exit(setwd(old))
  out <- suppressWarnings(system2(file.path(bindir(), "velmor"), stdout = TRUE,
                                  input = c(lines, "q")))
  expect_equal(attr(out, "status"), 1L)
  paste0(paste(out, collapse = "\n"), "\n")
}
