# Every input error is raised before anything runs: `nowhere` names a folder
# without programs, so a check made too late would say so instead.

nowhere <- tempfile("noprograms")
dir.create(nowhere)

test_that("bad data are refused, naming the column", {
  df <- velmor_example()
  with <- function(...) {
    d <- df
    changes <- list(...)
    for (n in names(changes)) d[[n]] <- changes[[n]]
    d
  }
  named <- df
  names(named)[5] <- "x2"
  cases <- list(
    list(with(x4 = replace(df$x4, c(3, 9), NA)), "column \"x4\" has 2 missing values"),
    list(with(x2 = replace(df$x2, 1, NaN)), "column \"x2\" has 1 missing value$"),
    list(with(x5 = replace(df$x5, 1, Inf)), "column \"x5\" has an infinite value"),
    list(with(x3 = as.character(df$x3)), "column \"x3\" is not numeric \\(character\\)"),
    list(with(x6 = factor(df$x6 > 0)), "column \"x6\" is not numeric \\(factor\\)"),
    list(with(x1 = df$x1 > 0), "column \"x1\" is not numeric \\(logical\\)"),
    list(with(x7 = rep(2.5, 1000)), "column \"x7\" is constant"),
    list(with(x6 = df$x2), "column \"x6\" duplicates column \"x2\""),
    list(named, "column name \"x2\" is used twice"),
    list(df[c("x1", "x2")], "at least 3 variables, the data have 2"),
    list(df[1, ], "at least 2 cases, the data have 1"),
    list(stats::setNames(df, c("x1", "a\tb", paste0("x", 3:7))), "column name \"a\tb\" is empty or holds a tab"),
    list(list(1, 2, 3), "data must be a data frame, a numeric matrix or the path of a CSV file, not list"),
    list(file.path(nowhere, "none.csv"), "no CSV file")
  )
  for (case in cases) {
    expect_error(learn(case[[1]], bindir = nowhere), case[[2]])
  }
})

test_that("bad constraints and options are refused, naming the variable or the cycle", {
  df <- velmor_example()
  cases <- list(
    list(list(tiers = list("x1", c("x2", "x9"))), "constraint names unknown variable \"x9\""),
    list(list(before = list(c("x1", "y"))), "constraint names unknown variable \"y\""),
    list(list(tiers = list(c("x1", "x2"), c("x3", "x1"))), "variable \"x1\" is in more than one tier"),
    list(list(before = list(c("x4", "x4"))), "variable \"x4\" cannot come before itself"),
    list(list(before = list(c("x1", "x2", "x3"))), "a constraint is a pair"),
    list(list(before = rbind(c("x1", "x2"), c("x2", "x3"), c("x3", "x1"))),
         "contradict each other: \"x1\" before \"x2\" before \"x3\" before \"x1\""),
    list(list(tiers = list("x5", "x6"), before = data.frame(a = factor("x6"), b = "x5")),
         "contradict each other: \"x5\" before \"x6\" before \"x5\""),
    list(list(chains = 0), "chains must be a whole number from 1 to 1000, not 0"),
    list(list(seed = -1), "seed must be a whole number from 0 to 4294967295"),
    list(list(seed = 2^32 - 2, chains = 3), "seed must be a whole number from 0 to 4294967293"),
    list(list(jobs = 1.5), "jobs must be a whole number from 1"),
    list(list(threads = 65), "threads must be a whole number from 0 to 64"),
    list(list(space = "auto:0"), "space auto:K takes a whole number K from 1 to 100000, not \"auto:0\""),
    list(list(space = 3), "space must be \"auto\", \"auto:K\", \"none\", a space file or name pairs"),
    list(list(space = file.path(nowhere, "none.txt")), "cannot read the space file"),
    list(list(space = list(c("x1", "x9"))), "the space names unknown variable \"x9\""),
    list(list(space = rbind(c("x2", "x2"))), "the space pairs variable \"x2\" with itself"),
    list(list(space = list(c("x1", "x2", "x3"))), "a pair of the space is two names"),
    list(list(runsize = 0), "runsize must be a whole number from 5 to 10737418, not 0"),
    list(list(runsize = 4), "runsize must be a whole number from 5 to 10737418, not 4"),
    list(list(runsize = 2.5), "runsize must be a whole number"),
    list(list(threshold = 101), "threshold must be a number of points from 0 to 100")
  )
  for (case in cases) {
    expect_error(do.call(learn, c(list(df, bindir = nowhere), case[[1]])), case[[2]])
  }
  files <- list(c("1 2\n3 x\n", "line 2 is not a pair of variable numbers"),
                c("1 8\n", "line 1: variables are numbered 1 to 7"),
                c("\n4 4\n", "line 2 pairs variable 4 with itself"))
  for (case in files) {
    path <- tempfile("space")
    writeLines(case[1], path, sep = "")
    expect_error(learn(df, space = path, bindir = nowhere), case[2])
  }
  full <- tempfile("full")
  dir.create(full)
  writeLines("x", file.path(full, "old"))
  expect_error(learn(df, savedir = full, bindir = nowhere), "exists and is not an empty folder")
})

test_that("a missing program is named, with where it was looked for", {
  df <- velmor_example()
  bin <- bindir()
  err <- tryCatch(learn(df, bindir = nowhere), error = identity)
  expect_s3_class(err, "velmor_not_found")
  expect_match(conditionMessage(err), paste0("^velmor not found in ", nowhere, " \\(given by bindir\\)$"))
  withr::with_envvar(c(VELMOR_BIN = nowhere),
                     expect_error(learn(df), "velmor not found in .* \\(given by VELMOR_BIN\\)",
                                  class = "velmor_not_found"))
  withr::with_envvar(c(VELMOR_BIN = "", PATH = nowhere),
            expect_error(learn(df), "velmor not found on the PATH: build velmor and pass bindir=",
                         class = "velmor_not_found"))
  # only velmor there: several chains need velmor-chains too
  file.symlink(file.path(bin, "velmor"), file.path(nowhere, "velmor"))
  expect_error(learn(df, chains = 2, bindir = nowhere), "velmor-chains not found in", class = "velmor_not_found")
  unlink(file.path(nowhere, "velmor"))
})

test_that("a refusal of velmor's comes back with its own message and exit status", {
  fake <- tempfile("fake")
  dir.create(fake)
  writeLines(c("#!/bin/sh", "cat >/dev/null", "printf 'Enter name of data file: No file data.txt\\n'", "exit 2"),
             file.path(fake, "velmor"))
  file.copy(file.path(fake, "velmor"), file.path(fake, "velmor-graph"))  # looked up before velmor runs
  Sys.chmod(file.path(fake, c("velmor", "velmor-graph")), "755")
  err <- tryCatch(learn(velmor_example(), bindir = fake), error = identity)
  expect_s3_class(err, "velmor_error")
  expect_equal(conditionMessage(err), "Enter name of data file: No file data.txt (exit status 2)")
  expect_equal(err$status, 2L)
  unlink(fake, recursive = TRUE)
})

test_that("a CSV file's row labels are left out, with a message, and repeated ones refused", {
  df <- velmor_example()[1:20, 1:4]
  path <- tempfile(fileext = ".csv")
  on.exit(unlink(path))
  pandas <- paste0(",", paste(names(df), collapse = ","), "\n",
                   paste0(seq_len(nrow(df)) - 1, ",", apply(df, 1, paste, collapse = ","), "\n", collapse = ""))
  for (write in list(function() utils::write.csv(df, path), function() writeLines(pandas, path, sep = ""))) {
    write()
    expect_message(got <- velmor:::table_of(path),
                   "column 1 of .*has no name and a different value in every row: taken as row labels")
    expect_equal(got, df, ignore_attr = TRUE)
    expect_equal(names(got), names(df))
  }
  writeLines(c(",a,b,c", "1,0.1,1,3", "1,0.5,2,1", "2,0.2,0.5,2"), path)
  expect_error(velmor:::table_of(path), "has no name, and its values repeat, so they are no row labels")
})

test_that("no more cases than variables is said", {
  expect_warning(velmor:::table_of(velmor_example()[1:4, 1:5]),
                 "only 4 cases for 5 variables: their correlations are singular")
})
