# Space files: the package takes what velmor takes and refuses what it
# refuses, at the same line, so that no run starts on a file velmor refuses.

test_that("a space file's verdict is velmor's", {
  bytes <- function(...) as.raw(unlist(lapply(list(...), function(x) if (is.character(x)) utf8ToInt(x) else x)))
  blanks <- function(k) strrep(" ", k)
  cases <- list(
    list(bytes("1 2\n3 4\n"), 0), list(bytes("1 2\r\n3 4\r\n"), 0), list(bytes("3 \r4\n"), 0),
    list(bytes("\r1\t2 \r\n"), 0), list(bytes("1 2\n\r\n \t\n3 4"), 0), list(raw(0), 0),
    list(bytes("000000001 2\n"), 0), list(bytes(blanks(254), "\n1 2\n"), 0),
    list(bytes("1 2", 0, "\n"), 1), list(bytes("1 2\n", 0, "\n"), 2), list(bytes("1\v2\n"), 1),
    list(bytes("1", 0xa0, "2\n"), 1), list(bytes("# pairs\n1 2\n"), 1), list(bytes("+1 2\n"), 1),
    list(bytes("0000000001 2\n"), 1), list(bytes("1 2\n3 5\n"), 2), list(bytes("4 4\n"), 1),
    list(bytes(blanks(255), "\n"), 1), list(bytes("1 2\n", strrep("1", 300)), 2)
  )
  dir <- tempfile("space")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  rows <- vapply(0:5, function(r) paste((r * 7 + 0:3 * 3) %% 5 + 0:3, collapse = " "), "")
  writeLines(c("4 6", rows), file.path(dir, "d.txt"))
  file <- file.path(dir, "s.txt")
  # velmor's prompt takes a name of at most 59 characters, and the scratch
  # folder's path may be longer
  old <- setwd(dir)
  on.exit(setwd(old), add = TRUE)
  for (case in cases) {
    writeBin(case[[1]], file)
    line <- case[[2]]
    out <- suppressWarnings(system2(file.path(bindir(), "velmor"), c("--space", shQuote(file)), stdout = TRUE,
                                    input = c("d.txt", "q")))
    status <- attr(out, "status")
    label <- paste(deparse(case[[1]]), collapse = "")
    expect_equal(status, if (line) 2L else 1L, label = label)
    if (line) {
      expect_true(any(grepl(paste0("line ", line, " "), out, fixed = TRUE)), label = label)
      expect_error(velmor:::space_text(file, c("a", "b", "c", "d")), paste0("line ", line, "[ :]"), label = label)
    } else {
      expect_identical(charToRaw(velmor:::space_text(file, c("a", "b", "c", "d"))), case[[1]], label = label)
    }
  }
})
