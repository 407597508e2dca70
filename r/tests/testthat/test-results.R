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

test_that("the equivalence class is velmor-graph's: colliders compelled, a chain's arcs either way", {
  fit <- example_fit()
  # the true model: both colliders, and x3 -> x4, x3 -> x7 by R1
  expect_identical(fit$models[[1]]$cpdag, fit$models[[1]]$adjacency)
  chain <- utils::read.table(file.path(source_tree(), "data", "chain5.txt"), skip = 1)
  found <- learn(chain, bindir = bindir())$models[[1]]
  adj <- found$adjacency
  expect_equal(found$narcs, 4L)
  expect_identical(found$cpdag, (adj | t(adj)) * 1L)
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

# An arc-frequency model as velmor-graph's export holds it.
exported <- function() {
  list(tag = "arcfreq", kind = "arc-frequency", rank = NULL, narcs = 2L, rawcost = 2869.3712, loglike = 2831.0684,
       match = list(same = FALSE, kept = 2L, scrubs_to = NULL, joins_with = 1L, final = 1L),
       relprior = NULL, relprior_state = "unknown", posteriors = list(dam = 32.2015, seq = 85.9551, mml = NULL),
       perms = 3L,
       nodes = list(list(variable = 1L, sd = 0.70412, se = 0.0412), list(variable = 2L, sd = 1, se = NULL),
                    list(variable = 3L, sd = 1, se = NULL)),
       arcs = list(list(parent = 3L, child = 1L, coef = 0.0123, coef_std = 0.0123, se = 0.0412, posterior = 30,
                        significant = FALSE, compelled = TRUE, either_way = FALSE),
                   list(parent = 2L, child = 1L, coef = -0.7081, coef_std = -0.7081, se = 0.0412, posterior = 20,
                        significant = TRUE, compelled = FALSE, either_way = TRUE)))
}

test_that("a model of the export is read field by field, at the report's precision, n/a included", {
  m <- velmor:::export_model(exported(), 3, "text")
  expect_equal(m[c("kind", "rank", "narcs", "loglike", "cost", "match", "kept", "final", "rel_prior", "dam",
                   "seq", "mml", "perms", "report")],
               list(kind = "arc-frequency", rank = NA_integer_, narcs = 2L, loglike = 2831.07, cost = 2869.37,
                    match = "Like", kept = 2L, final = 1L, rel_prior = NA_real_, dam = 32.2, seq = 85.96,
                    mml = NA_real_, perms = 3, report = "text"))
  expect_equal(m$from, c(3L, 2L))
  expect_equal(m$significant, c(FALSE, TRUE))
  expect_equal(m$compelled, c(TRUE, FALSE))
  expect_equal(m$coef_std, c(0.0123, -0.7081))
  expect_equal(m$sd_std, c(0.70412, 1, 1))
  posterior <- matrix(1:9 * 10, 3, dimnames = list(c("a", "b", "c"), c("a", "b", "c")))
  model <- velmor:::make_model(m, c("a", "b", "c"), posterior, c(a = 2, b = 1, c = 4))
  expect_equal(model$arcs$coef, c(0.0123 * 2 / 4, -0.7081 * 2))
  expect_equal(model$arcs$posterior, c(30, 20))
  open <- model$adjacency
  open["a", "b"] <- 1L  # b -> a is not compelled: a - b
  expect_identical(model$cpdag, open)
  variant <- function(change) {
    e <- exported()
    e[names(change)] <- change
    velmor:::export_model(e, 3, "")
  }
  expect_equal(variant(list(relprior_state = "infinite"))$rel_prior, Inf)
  expect_equal(variant(list(relprior_state = "value", relprior = 1.10151))$rel_prior, 1.102)
  expect_equal(variant(list(match = NULL))[c("match", "kept", "final")],
               list(match = NA_character_, kept = NA_integer_, final = NA_integer_))
  for (bad in list(list(kind = "kept"), list(narcs = 3L), list(posteriors = NULL), list(relprior_state = "large"),
                   list(nodes = list()), list(arcs = list(list(parent = 4L, child = 1L))))) {
    expect_error(variant(bad), class = "velmor_error")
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

test_that("the export's arc posteriors are read to one decimal, as velmor prints them", {
  found <- list(run = list(samplesteps = 400000L),
                arcposteriors = list(list(parent = 1L, child = 4999L, posterior = 90.3625),
                                     list(parent = 2001L, child = 3L, posterior = 12.25)))
  got <- velmor:::export_arcs(found, 5000)
  expect_equal(got$steps, 400000)
  expect_equal(got$pairs, rbind(c(1, 4999), c(2001, 3)))
  expect_equal(got$percent, c(90.4, 12.2))  # a tie goes to even, as in printf
  found$arcposteriors[[2]]$child <- 2001L
  expect_error(velmor:::export_arcs(found, 5000), class = "velmor_error")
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
  dir <- tempfile("kept")
  work <- tempfile("work")
  dir.create(work)
  fit <- learn(velmor_example(), seed = 1, savedir = dir, bindir = bindir())
  back <- velmor:::restore(file.path(bindir(), "velmor"), file.path(bindir(), "velmor-graph"), dir, "chain1.sav",
                           fit$names, work, 1)
  entries <- c(back$export$finalmodels, list(back$export$best, back$export$arcfreq))
  labels <- fit$names
  nv <- length(labels)
  ij <- cbind(match(fit$arcs$from, labels), match(fit$arcs$to, labels))
  seen <- fit$arcs$posterior > 0
  posterior <- list(names = labels, key = (ij[seen, 1] - 1) * nv + ij[seen, 2], percent = fit$arcs$posterior[seen])
  scale <- velmor:::scales_of(velmor_example())
  for (k in seq_along(entries)) {
    m <- c(fit$models, list(fit$best, fit$arcfreq))[[k]]
    large <- velmor:::make_model(velmor:::export_model(entries[[k]], nv, back$texts[k]), labels, posterior, scale)
    expect_equal(large$report, m$report)
    expect_equal(large$arcs, m$arcs)
    expect_s4_class(large$adjacency, "sparseMatrix")
    expect_equal(as.matrix(large$adjacency), m$adjacency * 1)
    expect_equal(as.matrix(large$cpdag), m$cpdag * 1)
  }
  unlink(c(dir, work), recursive = TRUE)
})
