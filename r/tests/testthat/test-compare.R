# compare() gives velmor-graph compare's own figures, whatever form the
# graphs come in, and its refusals as errors.

garden <- function(file) file.path(source_tree(), "tests", "data", file)

test_that("the README's garden example gives the command's figures", {
  known <- garden("cm_garden_known.tsv")
  final1 <- garden("cm_garden_final1.tsv")
  run <- run_in(tempdir(), file.path(bindir(), "velmor-graph"), c("compare", known, final1))
  expect_equal(run$status, 0)
  row <- strsplit(trimws(strsplit(run$out, "\n")[[1]][3]), " +")[[1]]
  row <- utils::tail(row, 12)  # the model's name, a path, may hold blanks
  want <- list(arcs = 5L, tp = 3L, fp = 1L, fn = 1L, reversed = 1L, shd = 3L, skelshd = 2L, cpdagshd = 2L,
               skelprec = 0.8, skelrec = 0.8, arcprec = 0.6, arcrec = 0.6)
  expect_equal(as.numeric(row), as.numeric(unlist(want)))
  expect_identical(compare(known, final1, bindir = bindir()), want)
  # the same graphs as R holds them: a data frame of arcs, an adjacency matrix
  arcs <- utils::read.delim(known, quote = "", check.names = FALSE)
  found <- utils::read.delim(final1, quote = "", check.names = FALSE)
  labels <- readLines(garden("cm_garden.names"))
  adj <- matrix(0, 6, 6, dimnames = list(labels, labels))
  adj[cbind(match(found$parent, labels), match(found$child, labels))] <- 1
  expect_identical(compare(arcs, adj, bindir = bindir()), want)
  expect_identical(compare(known, adj, bindir = bindir())$cpdagshd, 2L)
})

test_that("a cycle, a name the model lacks and a bad graph are refused", {
  t <- data.frame(from = c("a", "b"), to = c("b", "c"))
  cycle <- compare(t, data.frame(from = c("a", "b", "c"), to = c("b", "c", "a")), bindir = bindir())
  expect_true(is.na(cycle$cpdagshd))
  expect_equal(cycle$shd, 1L)
  empty <- compare(t, matrix(0, 3, 3, dimnames = list(c("a", "b", "c"), c("a", "b", "c"))), bindir = bindir())
  expect_equal(c(empty$fn, empty$arcrec), c(2, 0))
  expect_true(is.nan(empty$arcprec))
  expect_error(compare(data.frame(from = c("a", "b"), to = c("b", "a")), t, bindir = bindir()),
               "truth has a cycle: it is no DAG", class = "velmor_error")
  known <- garden("cm_garden_known.tsv")
  model <- matrix(0, 2, 2, dimnames = list(c("Rain", "growth"), c("Rain", "growth")))
  expect_error(compare(known, model, bindir = bindir()),
               "names the variable \"rain\", which the model lacks \\(\"Rain\" differs only in case",
               class = "velmor_error")
  expect_error(compare(42, t, bindir = bindir()), "truth must be a velmor model")
  expect_error(compare(t, matrix(0, 2, 3), bindir = bindir()), "not square")
})
