# Pictures of models: laid out by Graphviz's dot when it is on the PATH,
# else by layers in base graphics; arcs labelled with their posterior and
# dashed where not significant, as velmor-graph draws them.

quote_dot <- function(text) {
  paste0("\"", gsub("\n", "\\n", gsub("\"", "\\\"", gsub("\\", "\\\\", text, fixed = TRUE), fixed = TRUE),
                    fixed = TRUE), "\"")
}

model_caption <- function(x) {
  what <- if (x$kind == "final") paste("final model", x$rank) else paste(x$kind, "model")
  mml <- if (is.na(x$mml)) "" else sprintf(", MML posterior %.2f%%", x$mml)
  sprintf("%s: %d arcs, RawCost %.2f%s", what, x$narcs, x$cost, mml)
}

#' A model in Graphviz's language
#'
#' The model as a `digraph`: its variables by name, each arc labelled with
#' its posterior (percent of sampling steps with the arc), dashed where not
#' significant.
#'
#' @param x A model of a [learn()] result, or the result (its best final model).
#' @return The text, one string.
#' @export
as_dot <- function(x) {
  if (inherits(x, "velmor")) x <- x$models[[1]]
  a <- x$arcs
  index <- match(c(a$from, a$to), x$names)
  lines <- c("digraph velmor {",
             paste0("  label=", quote_dot(model_caption(x)), "; labelloc=t;"),
             "  node [shape=ellipse];",
             sprintf("  v%d [label=%s];", seq_along(x$names), vapply(x$names, quote_dot, "")),
             sprintf("  v%d -> v%d [label=\"%.1f%%\", style=%s];", index[seq_len(nrow(a))],
                     index[nrow(a) + seq_len(nrow(a))], a$posterior,
                     ifelse(a$significant, "solid", "dashed")[seq_len(nrow(a))]),
             "}")
  paste0(lines, "\n", collapse = "")
}

# Positions by dot's plain output: nodes with their sizes, arcs as spline
# control points and label positions, in inches.
dot_layout <- function(x) {
  input <- tempfile(fileext = ".dot")
  on.exit(unlink(input))
  writeLines(as_dot(x), input, sep = "")
  plain <- suppressWarnings(system2("dot", c("-Tplain", shQuote(input)), stdout = TRUE, stderr = TRUE))
  if (!is.null(attr(plain, "status"))) stop("dot failed: ", paste(plain, collapse = "\n"))
  words <- lapply(plain, function(line) scan(text = line, what = "", quiet = TRUE))
  kind <- vapply(words, function(w) if (length(w)) w[1] else "", "")
  nodes <- do.call(rbind, lapply(words[kind == "node"], function(w) as.numeric(w[3:6])))
  ids <- vapply(words[kind == "node"], `[`, "", 2)
  nodes <- nodes[order(as.integer(sub("v", "", ids))), , drop = FALSE]
  edges <- lapply(words[kind == "edge"], function(w) {
    n <- as.integer(w[4])
    pts <- matrix(as.numeric(w[4 + seq_len(2 * n)]), ncol = 2, byrow = TRUE)
    list(from = as.integer(sub("v", "", w[2])), to = as.integer(sub("v", "", w[3])), points = pts,
         label = as.numeric(w[4 + 2 * n + 2:3]))
  })
  list(nodes = nodes, edges = edges)
}

# Layers without dot: a variable one below its lowest parent.
base_layout <- function(x) {
  n <- length(x$names)
  depth <- integer(n)
  for (round in seq_len(n)) {
    for (k in seq_len(nrow(x$arcs))) {
      p <- match(x$arcs$from[k], x$names)
      c <- match(x$arcs$to[k], x$names)
      depth[c] <- max(depth[c], depth[p] + 1L)
    }
  }
  nodes <- matrix(0, n, 4)
  for (d in unique(depth)) {
    at <- which(depth == d)
    nodes[at, 1] <- (seq_along(at) - (length(at) + 1) / 2) * 1.6
    nodes[at, 2] <- -d * 1.2
  }
  nodes[, 3] <- pmax(0.75, 0.12 * nchar(x$names) + 0.3)
  nodes[, 4] <- 0.5
  edges <- lapply(seq_len(nrow(x$arcs)), function(k) {
    p <- match(x$arcs$from[k], x$names)
    c <- match(x$arcs$to[k], x$names)
    list(from = p, to = c, points = rbind(nodes[p, 1:2], nodes[c, 1:2]),
         label = colMeans(rbind(nodes[p, 1:2], nodes[c, 1:2])))
  })
  list(nodes = nodes, edges = edges)
}

# Where the line from the centre of ellipse `node` towards point q leaves it.
rim <- function(node, q) {
  d <- q - node[1:2]
  s <- 1 / sqrt((d[1] / (node[3] / 2))^2 + (d[2] / (node[4] / 2))^2)
  node[1:2] + d * min(1, s)
}

draw_layout <- function(x, layout, engine) {
  nodes <- layout$nodes
  graphics::plot.new()
  xs <- c(nodes[, 1] - nodes[, 3] / 2, nodes[, 1] + nodes[, 3] / 2)
  ys <- c(nodes[, 2] - nodes[, 4] / 2, nodes[, 2] + nodes[, 4] / 2)
  graphics::plot.window(range(xs), range(ys), asp = 1)
  graphics::title(main = model_caption(x), cex.main = 0.9)
  keys <- vapply(layout$edges, function(e) paste(e$from, e$to), "")
  for (k in seq_len(nrow(x$arcs))) {
    e <- layout$edges[[match(paste(match(x$arcs$from[k], x$names), match(x$arcs$to[k], x$names)), keys)]]
    style <- if (x$arcs$significant[k]) 1 else 2
    pts <- e$points
    if (engine == "dot") {
      curve <- graphics::xspline(pts[, 1], pts[, 2], shape = 1, open = TRUE, draw = FALSE)
      pts <- cbind(curve$x, curve$y)
    } else {
      pts <- rbind(rim(nodes[e$from, ], pts[2, ]), rim(nodes[e$to, ], pts[1, ]))
    }
    m <- nrow(pts)
    end <- rim(nodes[e$to, ], pts[max(1, m - 1), ])
    graphics::lines(pts[, 1], pts[, 2], lty = style)
    graphics::arrows(pts[max(1, m - 1), 1], pts[max(1, m - 1), 2], end[1], end[2], length = 0.1, lty = 1)
    graphics::text(e$label[1], e$label[2], sprintf("%.1f%%", x$arcs$posterior[k]), cex = 0.7)
  }
  angle <- seq(0, 2 * pi, length.out = 60)
  for (v in seq_len(nrow(nodes))) {
    graphics::polygon(nodes[v, 1] + nodes[v, 3] / 2 * cos(angle), nodes[v, 2] + nodes[v, 4] / 2 * sin(angle),
                      col = "white")
    graphics::text(nodes[v, 1], nodes[v, 2], x$names[v], cex = 0.8)
  }
}

#' Draw a model
#'
#' Draws a model of a [learn()] result: its variables by name, each arc with
#' its posterior, dashed where not significant. The layout is Graphviz's
#' `dot` when it is on the PATH, else layers in base graphics. With `file`,
#' `dot` writes the picture there in the format of the file's extension
#' (svg, png, pdf); without `dot`, base graphics do.
#'
#' @param x A result of [learn()] or one of its models.
#' @param model Which final model of a result (default the best).
#' @param file Write the picture to this file instead of the device.
#' @param engine `"auto"`, `"dot"` or `"base"`.
#' @param ... Ignored.
#' @return `x`, invisibly.
#' @examples
#' if (nzchar(Sys.getenv("VELMOR_BIN")) || nzchar(Sys.which("velmor"))) {
#'   fit <- learn(velmor_example())
#'   plot(fit)
#' }
#' @export
plot.velmor <- function(x, model = 1, file = NULL, engine = c("auto", "dot", "base"), ...) {
  plot.velmor_model(x$models[[model]], file = file, engine = engine)
  invisible(x)
}

#' @rdname plot.velmor
#' @export
plot.velmor_model <- function(x, file = NULL, engine = c("auto", "dot", "base"), ...) {
  engine <- match.arg(engine)
  if (engine == "auto") engine <- if (nzchar(Sys.which("dot"))) "dot" else "base"
  if (engine == "dot" && !nzchar(Sys.which("dot"))) stop("Graphviz's dot is not on the PATH")
  if (!is.null(file)) {
    format <- tolower(tools::file_ext(file))
    if (!format %in% c("svg", "png", "pdf")) stop("file must end in .svg, .png or .pdf, not ", basename(file))
    if (engine == "dot") {
      input <- tempfile(fileext = ".dot")
      on.exit(unlink(input))
      writeLines(as_dot(x), input, sep = "")
      status <- system2("dot", c(paste0("-T", format), "-o", shQuote(file), shQuote(input)))
      if (status != 0) stop("dot failed to write ", file)
      return(invisible(x))
    }
    switch(format, svg = grDevices::svg(file), png = grDevices::png(file), pdf = grDevices::pdf(file))
    on.exit(grDevices::dev.off())
  }
  layout <- if (engine == "dot") dot_layout(x) else base_layout(x)
  draw_layout(x, layout, engine)
  invisible(x)
}
