# Several chains through velmor-chains: per-chain columns, the disagreement,
# the lead chain, and constraints honoured in every chain.

test_that("three chains give per-chain posteriors, their largest difference and the lead chain", {
  fit <- learn(velmor_example(), chains = 3, seed = 5, jobs = 2, bindir = chainsdir())
  expect_equal(names(fit$arcs), c("from", "to", "posterior", "chain1", "chain2", "chain3", "maxdiff"))
  expect_equal(nrow(fit$arcs), 42)
  per <- as.matrix(fit$arcs[paste0("chain", 1:3)])
  # velmor-chains works from the counts, the columns are rounded to a tenth
  expect_true(all(abs(fit$arcs$maxdiff - (apply(per, 1, max) - apply(per, 1, min))) <= 0.1 + 1e-9))
  expect_true(all(fit$arcs$posterior >= apply(per, 1, min) - 0.1 & fit$arcs$posterior <= apply(per, 1, max) + 0.1))
  expect_equal(vapply(fit$chains, `[[`, 0, "seed"), 5:7)
  costs <- vapply(fit$chains, function(r) r$models[[1]]$cost, 0)
  expect_equal(fit$lead, which.min(costs))
  expect_identical(fit$models, fit$chains[[fit$lead]]$models)
  expect_true(fit$agree)
  expect_output(print(summary(fit)), "3 chains; largest difference on an arc [0-9.]+ points: the chains agree")
})

test_that("chains that differ beyond the threshold warn and say so", {
  expect_warning(fit <- learn(velmor_example(), chains = 2, threshold = 0, bindir = chainsdir()),
                 "the chains disagree")
  expect_false(fit$agree)
  expect_output(print(fit), "The chains disagree")
})

test_that("tiers and earlier-than pairs forbid the directions against them, in one chain and several", {
  tiers <- list(c("x3", "x5"), c("x1", "x2"))
  before <- list(c("x7", "x3"))
  forbidden <- rbind(expand.grid(from = c("x1", "x2"), to = c("x3", "x5"), stringsAsFactors = FALSE),
                     data.frame(from = "x3", to = "x7"))
  for (chains in 1:2) {
    bin <- if (chains > 1) chainsdir() else bindir()
    fit <- learn(velmor_example(), chains = chains, tiers = tiers, before = before, bindir = bin)
    key <- paste(fit$arcs$from, fit$arcs$to)
    against <- fit$arcs[key %in% paste(forbidden$from, forbidden$to), ]
    expect_equal(nrow(against), 5)
    expect_true(all(as.matrix(against[setdiff(names(against), c("from", "to"))]) == 0))
    # the true arcs come back the other way round
    along <- fit$arcs$posterior[key %in% c("x3 x1", "x3 x2", "x7 x3")]
    expect_true(all(along > 50))
  }
})

test_that("the space and run size reach every chain's velmor, threads none", {
  bin <- chainsdir()
  wrap <- tempfile("wrap")
  dir.create(wrap)
  calls <- file.path(wrap, "calls")
  writeLines(c("#!/bin/sh", paste0('echo "$*" >> ', shQuote(calls)),
               paste0('p=; for a; do [ "$p" = --space ] && cat "$a" >> ', shQuote(paste0(calls, ".space")),
                      '; p=$a; done'),
               paste0('exec ', shQuote(file.path(bin, "velmor")), ' "$@"')), file.path(wrap, "velmor"))
  Sys.chmod(file.path(wrap, "velmor"), "755")
  for (tool in c("velmor-chains", "velmor-graph")) file.symlink(file.path(bin, tool), file.path(wrap, tool))
  cases <- list(list(chains = 1, space = rbind(c("x2", "x1"), c("x3", "x4")), want = "2 1\n3 4\n"),
                list(chains = 2, space = "auto:3", want = NULL))
  for (case in cases) {
    unlink(c(calls, paste0(calls, ".space")))
    learn(velmor_example(), chains = case$chains, seed = 2, threads = 11, space = case$space, runsize = 40,
          bindir = wrap)
    sampled <- grep("--space", readLines(calls), value = TRUE, fixed = TRUE)
    expect_false(any(grepl("--threads", readLines(calls), fixed = TRUE)))
    expect_true(all(grepl("--runsize 40$", sampled)))
    if (is.null(case$want)) {
      # every chain grows the space asked for, then all sample the one they share
      expect_equal(sum(grepl("--space auto:3 ", sampled, fixed = TRUE)), case$chains)
      expect_equal(sum(grepl("--space-join shared.space ", sampled, fixed = TRUE)), case$chains)
      expect_length(sampled, 2 * case$chains)
    } else {
      expect_length(sampled, case$chains)
      expect_equal(readChar(paste0(calls, ".space"), 100), case$want)
    }
  }
})

test_that("a real run on the automatic space finds the example's skeleton", {
  fit <- learn(velmor_example(), seed = 3, space = "auto", bindir = bindir())
  adj <- as.matrix(fit$models[[1]])
  truth <- rbind(c("x1", "x3"), c("x2", "x3"), c("x3", "x4"), c("x4", "x5"), c("x6", "x5"), c("x3", "x7"))
  found <- which(adj + t(adj) > 0 & upper.tri(adj), arr.ind = TRUE)
  expect_setequal(paste(rownames(adj)[found[, 1]], colnames(adj)[found[, 2]]),
                  apply(truth, 1, function(p) paste(sort(p), collapse = " ")))
})

test_that("chains read back side by side give lapply's values, and a chain's error as it was raised", {
  expect_identical(velmor:::side_by_side(1:3, 2, function(k) k * 10), list(10, 20, 30))
  expect_error(velmor:::side_by_side(1:2, 2, function(k) if (k == 2) velmor:::velmor_error("chain 2 broke", 3) else k),
               "chain 2 broke \\(exit status 3\\)", class = "velmor_error")
})
