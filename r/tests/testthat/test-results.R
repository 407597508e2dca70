# What a result carries besides velmor's reports: the strength table, the
# equivalence classes, the conversions and the pictures.

test_that("the strength table is bnlearn's layout, its sums the arc posteriors'", {
  fit <- example_fit()
  s <- fit$strength
  expect_s3_class(s, c("bn.strength", "data.frame"), exact = TRUE)
  expect_equal(names(s), c("from", "to", "strength", "direction"))
  expect_equal(attr(s, "nodes"), fit$names)
  expect_equal(attr(s, "method"), "bootstrap")
  expect_equal(attr(s, "threshold"), 0.5)
  expect_equal(s[c("from", "to")], fit$arcs[c("from", "to")], ignore_attr = TRUE)
  p <- fit$arcs$posterior / 100
  back <- p[match(paste(s$to, s$from), paste(s$from, s$to))]
  expect_equal(s$strength, pmin(p + back, 1))
  expect_equal(s$strength, s$strength[match(paste(s$to, s$from), paste(s$from, s$to))])
  pair <- s$strength > 0
  expect_equal(s$direction[pair] + s$direction[match(paste(s$to, s$from), paste(s$from, s$to))][pair],
               rep(1, sum(pair)))
  expect_equal(s$direction[pair], (p / (p + back))[pair])
  expect_true(all(s$direction[!pair] == 0))
  # the arcs the data cannot orient split their strength, the colliders do not
  row <- function(a, b) s[s$from == a & s$to == b, ]
  expect_gt(row("x4", "x5")$direction, 0.95)
  expect_equal(row("x1", "x3")$strength, 1)
})

test_that("an arc whose two directions are printed as more than 100% has strength 1", {
  posterior <- matrix(c(NA, 50.1, 0, 50, NA, 0, 0, 0, NA), 3, byrow = TRUE,
                      dimnames = list(c("a", "b", "c"), c("a", "b", "c")))
  s <- velmor:::strength_of(posterior)
  expect_equal(s$strength, c(1, 0, 1, 0, 0, 0))
  expect_equal(s$direction, c(50.1 / 100.1, 0, 50 / 100.1, 0, 0, 0))
})

test_that("the equivalence class keeps the arcs the data can orient", {
  dag <- function(n, arcs) {
    m <- matrix(0L, n, n, dimnames = list(letters[1:n], letters[1:n]))
    m[arcs] <- 1L
    m
  }
  both <- function(m) (m | t(m)) * 1L
  cases <- list(
    # a chain: every arc reversible
    list(dag(3, rbind(c(1, 2), c(2, 3))), both(dag(3, rbind(c(1, 2), c(2, 3))))),
    # a collider: compelled
    list(dag(3, rbind(c(1, 3), c(2, 3))), dag(3, rbind(c(1, 3), c(2, 3)))),
    # a shielded collider (a triangle): nothing compelled
    list(dag(3, rbind(c(1, 3), c(2, 3), c(1, 2))), both(dag(3, rbind(c(1, 3), c(2, 3), c(1, 2))))),
    # a -> c <- b, c -> d by R1, a -> d by R2 (a -> c -> d)
    list(dag(4, rbind(c(1, 3), c(2, 3), c(3, 4), c(1, 4))), dag(4, rbind(c(1, 3), c(2, 3), c(3, 4), c(1, 4)))),
    # R3: a - b, a - c, a - d, c -> b <- d, c and d apart: a -> b
    list(dag(4, rbind(c(1, 2), c(1, 3), c(1, 4), c(3, 2), c(4, 2))),
         dag(4, rbind(c(1, 2), c(1, 3), c(3, 1), c(1, 4), c(4, 1), c(3, 2), c(4, 2))))
  )
  for (case in cases) {
    expect_identical(velmor:::cpdag_of(case[[1]]), case[[2]])
  }
  fit <- example_fit()
  # the true model: both colliders, and x3 -> x4, x3 -> x7 by R1
  expect_identical(fit$models[[1]]$cpdag, fit$models[[1]]$adjacency)
})

test_that("the equivalence class of random graphs is the one its members span", {
  # Members: the orientations of the class's undirected arcs that are acyclic
  # and keep the v-structures. Every undirected arc must go both ways among
  # them, every directed arc one way in all.
  vstructures <- function(m) {
    found <- character(0)
    for (c in seq_len(ncol(m))) {
      pa <- which(m[, c] == 1L)
      for (a in pa) for (b in pa) if (a < b && !m[a, b] && !m[b, a]) found <- c(found, paste(a, c, b))
    }
    found
  }
  acyclic <- function(m) {
    while (nrow(m)) {
      free <- which(colSums(m) == 0)
      if (!length(free)) return(FALSE)
      m <- m[-free, -free, drop = FALSE]
    }
    TRUE
  }
  set.seed(3)
  for (round in 1:40) {
    n <- 6
    dag <- matrix(0L, n, n)
    dag[upper.tri(dag)] <- rbinom(n * (n - 1) / 2, 1, 0.45)
    shuffle <- sample(n)
    dag <- dag[shuffle, shuffle]
    cp <- velmor:::cpdag_of(dag)
    arcs <- which(dag == 1L, arr.ind = TRUE)
    compelled <- velmor:::compelled_arcs(n, arcs[, 1], arcs[, 2])
    expect_identical(compelled, cp[arcs[, 2:1, drop = FALSE]] == 0L)
    open <- which(cp == 1L & t(cp) == 1L & upper.tri(cp), arr.ind = TRUE)
    ways <- matrix(0L, n, n)
    members <- 0
    for (code in seq_len(2^nrow(open)) - 1) {
      m <- cp
      for (k in seq_len(nrow(open))) {
        if (bitwAnd(code, 2^(k - 1))) m[open[k, 1], open[k, 2]] <- 0L else m[open[k, 2], open[k, 1]] <- 0L
      }
      if (acyclic(m) && setequal(vstructures(m), vstructures(dag))) {
        ways <- ways + m
        members <- members + 1
      }
    }
    undirected <- cp == 1L & t(cp) == 1L
    expect_true(all(dag <= cp))
    expect_identical(ways == members & members > 0, cp == 1L & !undirected)
    expect_true(all(ways[undirected] > 0 & ways[undirected] < members))
  }
})

test_that("as.igraph gives the model's arcs with their figures", {
  skip_if_not_installed("igraph")
  fit <- example_fit()
  g <- igraph::as.igraph(fit$models[[1]])
  expect_true(igraph::is_directed(g))
  expect_equal(igraph::V(g)$name, fit$names)
  edges <- igraph::as_data_frame(g, what = "edges")
  expect_equal(names(edges), c("from", "to", "coef", "coef_std", "se", "se_std", "significant", "posterior"))
  expect_equal(edges, fit$models[[1]]$arcs, ignore_attr = TRUE)
  expect_equal(igraph::as_adjacency_matrix(igraph::as.igraph(fit), sparse = FALSE), as.matrix(fit),
               ignore_attr = TRUE)
})

test_that("a report is read field by field, markers and n/a included", {
  report <- paste0(c("::::::::::::  Arc-frequency-based model.",
                     "   2 arcs,  -LogLike  2831.07,  RawCost  2869.37",
                     "Like M  2  Joins with M  1  Part of N  1",
                     "Rel Prior unknown  Posteriors: DAM: 32.20  SEQ: 85.96  MML:   n/a",
                     "Perms            3",
                     "V   1      <-     3?    2~",
                     " SD 0.70 C+-0.04  0.01 -0.71",
                     "V   2      <- ",
                     " SD 1.00",
                     "V   3      <- ",
                     " SD 1.00"), "\n", collapse = "")
  posterior <- matrix(1:9 * 10, 3, dimnames = list(c("a", "b", "c"), c("a", "b", "c")))
  m <- velmor:::parse_report(report, c("a", "b", "c"), posterior)
  expect_equal(m[c("kind", "rank", "narcs", "loglike", "cost", "match", "kept", "final", "rel_prior", "dam",
                   "seq", "mml", "perms")],
               list(kind = "arc-frequency", rank = NA_integer_, narcs = 2L, loglike = 2831.07, cost = 2869.37,
                    match = "Like", kept = 2L, final = 1L, rel_prior = NA_real_, dam = 32.2, seq = 85.96,
                    mml = NA_real_, perms = 3))
  expect_equal(m$from, c(3L, 2L))
  expect_equal(m$significant, c(FALSE, TRUE))
  expect_equal(m$coef_std, c(0.01, -0.71))
  expect_equal(m$sd_std, c(0.7, 1, 1))
  # a relative prior too large for a double, as velmor prints it on large problems
  expect_equal(velmor:::parse_report(sub("unknown", "    inf", report), c("a", "b", "c"), posterior)$rel_prior, Inf)
  for (bad in c(sub("RawCost", "Cost", report), sub("    2~", "    4 ", report), sub(" -0.71", "", report))) {
    expect_error(velmor:::parse_report(bad, c("a", "b", "c"), posterior), class = "velmor_error")
  }
})

test_that("plot draws through dot and without it, and writes files", {
  fit <- example_fit()
  dot <- as_dot(fit)
  expect_match(dot, "v1 \\[label=\"x1\"\\];")
  expect_match(dot, sprintf("v4 -> v5 \\[label=\"%.1f%%\", style=solid\\];", fit$models[[1]]$arcs$posterior[4]))
  png <- tempfile(fileext = ".png")
  plot(fit, file = png, engine = "base")
  expect_gt(file.size(png), 1000)
  if (nzchar(Sys.which("dot"))) {
    svg <- tempfile(fileext = ".svg")
    plot(fit, file = svg)
    expect_match(paste(readLines(svg), collapse = "\n"), "<svg.*x3.*87\\.1%|<svg")
    grDevices::pdf(NULL)
    expect_silent(plot(fit$models[[1]], engine = "dot"))
    grDevices::dev.off()
  }
  expect_error(plot(fit, file = "best.gif"), "must end in .svg, .png or .pdf")
})

test_that("beyond 2000 variables the arcs h lists are read, the others 0", {
  head <- "Table of percent frequency of arcs from Vrow to Vcol\n\tbased on        400000 sample steps.\n"
  got <- velmor:::parse_arctable(paste0(head, "    1 -> 4999   90.4\n 2001 ->    3    0.1\n"), 5000)
  expect_equal(got$steps, 400000)
  expect_equal(got$pairs, rbind(c(1, 4999), c(2001, 3)))
  expect_equal(got$percent, c(90.4, 0.1))
  expect_equal(velmor:::parse_arctable(head, 5000)$percent, numeric(0))
  for (bad in c("    1 ->    1   50.0\n", " 5001 ->    3    0.1\n", "    1 ->    2   5\n")) {
    expect_error(velmor:::parse_arctable(paste0(head, bad), 5000), class = "velmor_error")
  }
})

test_that("velmor-chains' table of the pairs sampled is read, and what it leaves out is 0", {
  fixture <- file.path(source_tree(), "tests", "data", "ch_sparse3.tsv")  # as velmor-chains writes it beyond 2000
  labels <- c("a", "b c", "d")
  got <- velmor:::read_arcsfile(fixture, labels, 2, every = FALSE)
  expect_equal(got$pairs, rbind(c(1, 2), c(1, 3), c(2, 3), c(3, 1), c(3, 2)))
  expect_equal(got$values[, "pooled"], c(57.1, 0.1, 100, 1.4, 5.7))
  expect_equal(got$values[4, ], c(chain1 = 5, chain2 = 0, pooled = 1.4, maxdiff = 5))
  expect_error(velmor:::read_arcsfile(fixture, labels, 2), class = "velmor_error")  # every pair wanted
  text <- readChar(fixture, file.size(fixture))
  for (bad in list(c("a\tb c\t50.0", "b c\ta\t50.0"),  # out of order
                   c("a\td\t0.0", "a\tb c\t0.0"),      # a pair twice
                   c("a\td\t0.0", "d\td\t0.0"),        # an arc i -> i
                   c("a\td\t0.0", "a\te\t0.0"),        # no such variable
                   c("13.0\n", "13.0"))) {             # the last line cut
    path <- tempfile()
    writeBin(charToRaw(sub(bad[1], bad[2], text, fixed = TRUE)), path)
    expect_error(velmor:::read_arcsfile(path, labels, 2, every = FALSE), class = "velmor_error")
  }

  # the pairs' posteriors: the arcs, the strengths of either direction sampled
  posterior <- list(names = labels, key = (got$pairs[, 1] - 1) * 3 + got$pairs[, 2], percent = got$values[, "pooled"])
  full <- matrix(0, 3, 3, dimnames = list(labels, labels))
  full[got$pairs] <- got$values[, "pooled"]
  diag(full) <- NA
  expect_equal(velmor:::posterior_at(posterior, c(2, 3, 1), c(1, 1, 2)), c(0, 1.4, 57.1))
  expect_equal(velmor:::strength_of(posterior), velmor:::strength_of(full), ignore_attr = "row.names")
})

test_that("a model read with the posteriors of the pairs sampled is the one read with the whole table", {
  fit <- example_fit()
  frame <- velmor_example()
  labels <- fit$names
  nv <- length(labels)
  ij <- cbind(match(fit$arcs$from, labels), match(fit$arcs$to, labels))
  seen <- fit$arcs$posterior > 0
  posterior <- list(names = labels, key = (ij[seen, 1] - 1) * nv + ij[seen, 2], percent = fit$arcs$posterior[seen])
  for (m in c(fit$models, list(fit$best, fit$arcfreq))) {
    large <- velmor:::make_model(velmor:::parse_report(m$report, labels, posterior), labels, posterior, frame)
    expect_equal(large$arcs, m$arcs)
    expect_s4_class(large$adjacency, "sparseMatrix")
    expect_equal(as.matrix(large$adjacency), m$adjacency * 1)
    expect_equal(as.matrix(large$cpdag), m$cpdag * 1)
  }
})
