# The R guide's set-up and worked example, run as written: an offline install
# into a library under a scratch home, then example.R, whose output must be
# the one the guide shows.

# The indented code blocks of the R guide.
readme_blocks <- function(guide) {
  section <- paste(readLines(guide), collapse = "\n")
  found <- character(0)
  current <- character(0)
  for (line in c(strsplit(section, "\n")[[1]], "")) {
    if (startsWith(line, "    ") || (length(current) && !nzchar(trimws(line)))) {
      current <- c(current, substring(line, 5))
    } else if (length(current)) {
      while (!nzchar(current[length(current)])) current <- current[-length(current)]
      found <- c(found, paste0(paste(current, collapse = "\n"), "\n"))
      current <- character(0)
    }
  }
  found
}

test_that("the R guide's install steps and example print what the guide shows", {
  src <- source_tree()
  bin <- bindir()
  code <- readme_blocks(file.path(src, "docs", "r.md"))
  install <- code[grepl("R CMD INSTALL", code)][1]
  example <- code[grepl("library(velmor)", code, fixed = TRUE)]
  run <- which(code == "Rscript example.R\n")
  expect_length(example, 1)
  expect_length(run, 1)

  # a checkout of what the install reads, with the programs as build/
  checkout <- tempfile("checkout")
  home <- tempfile("home")
  dir.create(checkout)
  dir.create(home)
  file.copy(file.path(src, "r"), checkout, recursive = TRUE)
  file.symlink(bin, file.path(checkout, "build"))
  writeLines(example, file.path(checkout, "example.R"), sep = "")
  script <- file.path(checkout, "steps.sh")
  writeLines(c("set -eu", install, code[run]), script)
  old <- setwd(checkout)
  on.exit(setwd(old), add = TRUE)
  # nothing of this test's own set-up may help the steps
  printed <- system2("env", c("-u", "R_LIBS", "-u", "R_LIBS_USER", "-u", "VELMOR_BIN", shQuote(paste0("HOME=", home)),
                              "bash", shQuote(script)), stdout = TRUE, stderr = FALSE)
  expect_null(attr(printed, "status"))
  start <- which(startsWith(printed, "<velmor final model"))[1]
  expect_equal(paste0(paste(printed[start:length(printed)], collapse = "\n"), "\n"), code[run + 1])
  expect_match(readLines(file.path(checkout, "best.svg"))[1], "^<\\?xml")
  unlink(c(checkout, home), recursive = TRUE)
})
