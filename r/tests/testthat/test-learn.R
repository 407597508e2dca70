# learn() on the shipped example, one chain, against velmor's own output and
# against plain regressions.

test_that("the example's best final model is the true graph, colliders included", {
  fit <- example_fit()
  best <- fit$models[[1]]
  expect_s3_class(fit, "velmor")
  expect_s3_class(best, "velmor_model")
  expect_equal(best$kind, "final")
  expect_equal(best$rank, 1L)
  truth <- matrix(0L, 7, 7, dimnames = list(paste0("x", 1:7), paste0("x", 1:7)))
  truth[cbind(c(1, 2, 3, 4, 6, 3), c(3, 3, 4, 5, 5, 7))] <- 1L
  expect_identical(as.matrix(best), truth)
  expect_identical(as.matrix(fit), truth)
  expect_equal(best$narcs, 6L)
  expect_true(best$mml > 90 && best$mml <= 100)
  expect_equal(fit$best$kind, "most probable")
  expect_equal(fit$arcfreq$kind, "arc-frequency")
  expect_equal(as.data.frame(fit), best$arcs)
})

test_that("the reports and arc posteriors are velmor's own, restored from the kept savefile", {
  dir <- tempfile("kept")
  fit <- learn(velmor_example(), seed = 1, savedir = dir, bindir = bindir())
  expect_equal(sort(list.files(dir)), c("chain1.log", "chain1.sav", "data.names", "data.txt"))
  expect_equal(fit$savefiles, file.path(normalizePath(dir), "chain1.sav"))
  expect_equal(readLines(file.path(dir, "data.names")), paste0("x", 1:7))
  pieces <- strsplit(session(dir, c("data.txt", "<", "chain1.sav", "n 1f", "h")), "Fun: ", fixed = TRUE)[[1]]
  expect_identical(fit$models[[1]]$report, pieces[3])
  # the arc table read by rows of numbers, not by the package's reader
  rows <- strsplit(trimws(strsplit(pieces[4], "\n")[[1]][3:9]), "\\s+")
  table <- t(vapply(rows, function(r) suppressWarnings(as.numeric(r[-1])), numeric(7)))
  pairs <- which(!is.na(table), arr.ind = TRUE)
  pairs <- pairs[order(pairs[, 1], pairs[, 2]), ]
  expect_equal(fit$arcs$posterior, table[pairs])
  expect_equal(fit$arcs$from, paste0("x", pairs[, 1]))
  expect_equal(fit$arcs$to, paste0("x", pairs[, 2]))
  expect_equal(fit$models[[1]]$arcs$posterior, table[cbind(c(1, 2, 3, 4, 6, 3), c(3, 3, 4, 5, 5, 7))])
  unlink(dir, recursive = TRUE)
})

test_that("coefficients in data units are lm()'s on the same parents, for every model", {
  df <- velmor_example()
  df$x3 <- df$x3 * 10 + 4  # units that differ, so that a wrong ratio shows
  fit <- learn(df, seed = 1, bindir = bindir())
  for (model in c(fit$models, list(fit$best, fit$arcfreq))) {
    for (child in unique(model$arcs$to)) {
      rows <- model$arcs[model$arcs$to == child, ]
      expect_equal(rows$coef, unname(stats::coef(lm(reformulate(rows$from, child), df))[rows$from]),
                   tolerance = 1e-9)
      # velmor prints the standardised figures with two decimals
      lines <- strsplit(model$report, "\n")[[1]]
      printed <- lines[which(startsWith(lines, sprintf("V %3d ", match(child, fit$names)))) + 1]
      numbers <- as.numeric(strsplit(trimws(sub(".*C\\+-", "", printed)), " +")[[1]])
      expect_equal(round(rows$coef_std, 2), numbers[-1], tolerance = 1e-9)
    }
    expect_equal(unname(model$sd / model$sd_std), vapply(df, function(x) sqrt(mean((x - mean(x))^2)), 0),
                 tolerance = 1e-12, ignore_attr = TRUE)
  }
})

test_that("a matrix, a data frame and a CSV file give the same result; nothing is left behind", {
  df <- velmor_example()
  csv <- tempfile(fileext = ".csv")
  write.csv(df, csv, row.names = FALSE)
  before <- list.files(tempdir(), pattern = "^velmor-")
  from_csv <- learn(csv, seed = 1, bindir = bindir())
  expect_equal(list.files(tempdir(), pattern = "^velmor-"), before)
  expect_equal(from_csv$models[[1]]$report, example_fit()$models[[1]]$report)
  unnamed <- learn(unname(as.matrix(df)), seed = 1, bindir = bindir())
  expect_equal(unnamed$names, paste0("V", 1:7))
  expect_equal(unnamed$models[[1]]$report, example_fit()$models[[1]]$report)
  unlink(csv)
})

test_that("seeds reach velmor, threads change nothing", {
  fixed <- learn(velmor_example(), seed = NULL, bindir = bindir())
  other <- learn(velmor_example(), seed = 7, bindir = bindir())
  threaded <- learn(velmor_example(), seed = 7, threads = 2, bindir = bindir())
  expect_false(identical(fixed$arcs$posterior, other$arcs$posterior))
  # threads is kept for old scripts and unused
  expect_identical(threaded$models[[1]]$report, other$models[[1]]$report)
  expect_identical(threaded$arcs, other$arcs)
})

test_that("print, summary and the example data", {
  fit <- example_fit()
  expect_output(print(fit), "<velmor result: 7 variables, 1 chain\\(s\\), 1 final models>")
  expect_output(print(fit), "<velmor final model 1: 6 arcs, cost [0-9]+\\.[0-9][0-9], MML [0-9.]+%>")
  s <- summary(fit)
  expect_equal(s$table$model, c("final 1", "most probable", "arc-frequency"))
  expect_equal(s$table$cost[1], fit$models[[1]]$cost)
  expect_output(print(s), "arc-frequency")
  df <- velmor_example()
  expect_equal(dim(df), c(1000L, 7L))
  expect_equal(names(df), paste0("x", 1:7))
})

test_that("no more cases than variables runs with a warning", {
  # velmor says so at start-up too, and the dialogue must take that line
  expect_warning(fit <- learn(velmor_example()[1:7, ], bindir = bindir()), "only 7 cases for 7 variables")
  expect_gte(length(fit$models), 1)
})

test_that("two cases give the model without arcs, visited at every step", {
  # two cases correlate every pair of variables +1 or -1: no arc can be costed
  expect_warning(fit <- learn(data.frame(a = c(1.5, 4), b = c(2, 0.5), c = c(-1, 3)), bindir = bindir()),
                 "only 2 cases")
  expect_length(fit$models, 1L)
  best <- fit$models[[1]]
  expect_equal(best$narcs, 0L)
  expect_equal(c(best$rel_prior, best$dam, best$seq, best$mml), c(1, 100, 100, 100))
  expect_equal(fit$best$narcs, 0L)
  expect_true(all(fit$arcs$posterior == 0))
})

test_that("a space run on 120 variables, its arc prior under 0.01, reads back as it ran", {
  dir <- tempfile("space")
  dir.create(dir)
  old <- setwd(dir)
  on.exit({
    setwd(old)
    unlink(dir, recursive = TRUE)
  })
  made <- system2(file.path(bindir(), "velmor-simulate"), c("--random", "120", "0.5", "7", "m.mod", "300", "d.txt"))
  expect_equal(made, 0L)
  values <- scan("d.txt", quiet = TRUE)
  cases <- matrix(values[-(1:2)], nrow = values[2], byrow = TRUE, dimnames = list(NULL, paste0("V", 1:120)))
  fit <- learn(as.data.frame(cases), space = "auto:2", runsize = 3000, savedir = "run", bindir = bindir())
  setwd("run")
  # learn's one chain runs with seed 1
  args <- c("--seed", "1", "--space", "auto:2", "--runsize", "3000")
  out <- suppressWarnings(system2(file.path(bindir(), "velmor"), args, stdout = TRUE,
                                  input = c("data.txt", "G", "n 1f", "q")))
  printed <- strsplit(paste0(paste(out, collapse = "\n"), "\n"), "Fun: ", fixed = TRUE)[[1]]
  expect_true(any(grepl("Prob(arc) =  0.00", out, fixed = TRUE)))
  expect_identical(fit$models[[1]]$report, printed[3])
})
