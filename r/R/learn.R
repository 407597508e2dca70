# Runs the velmor programs: one chain by a velmor dialogue, several through
# velmor-chains, then every chain's results read from velmor-graph's export
# of its savefile.
# velmor takes data-file and savefile names of at most 59 characters, so each
# program runs inside the folder of its files and is given short names.

#' Where a velmor program is
#'
#' The path of `name`: in `bindir` when given, else in the folder named by the
#' environment variable `VELMOR_BIN`, else on the PATH. An error of class
#' `velmor_not_found` names what is missing.
#'
#' @param name The program, `"velmor"` or `"velmor-chains"`.
#' @param bindir A folder that holds the programs (e.g. the build folder).
#' @return The program's absolute path.
#' @examples
#' try(velmor_program("velmor"))
#' @export
velmor_program <- function(name = "velmor", bindir = NULL) {
  folder <- if (!is.null(bindir)) bindir else Sys.getenv("VELMOR_BIN")
  if (nzchar(folder)) {
    path <- file.path(folder, name)
    if (file.exists(path) && !dir.exists(path) && file.access(path, 1) == 0) {
      return(normalizePath(path))
    }
    where <- if (!is.null(bindir)) "bindir" else "VELMOR_BIN"
    velmor_error(paste0(name, " not found in ", folder, " (given by ", where, ")"), class = "velmor_not_found")
  }
  path <- Sys.which(name)
  if (!nzchar(path)) {
    velmor_error(paste0(name, " not found on the PATH: build velmor and pass bindir=, or set VELMOR_BIN ",
                        "to the folder that holds the programs (e.g. the build folder)"),
                 class = "velmor_not_found")
  }
  normalizePath(path)
}

# Runs `program` with `args` in folder `dir`, `input` on standard input;
# returns the exit status and both outputs as text.
run_in <- function(dir, program, args, input = "") {
  # named by the process, so that chains read back side by side do not share them
  files <- file.path(dir, paste0(".velmor-", Sys.getpid(), "-", c("in", "out", "err")))
  on.exit(unlink(files))
  writeBin(charToRaw(input), files[1])
  old <- setwd(dir)
  on.exit(setwd(old), add = TRUE)
  status <- suppressWarnings(system2(program, shQuote(args), stdin = files[1], stdout = files[2],
                                     stderr = files[3]))
  read <- function(f) if (file.size(f)) readChar(f, file.size(f), useBytes = TRUE) else ""
  list(status = status, out = read(files[2]), err = read(files[3]))
}

# Runs velmor on data.txt in `dir`, typing `commands` (several lines where
# it asks for more), and returns its answers, one a prompt. The start-up and
# the quit are checked here, the answers by the caller. `log` names a file
# in `dir` for velmor's whole output.
dialogue <- function(velmor, args, commands, dir, log = NULL) {
  script <- paste0("data.txt\n", paste0(commands, "\n", collapse = ""), "q\n")
  run <- run_in(dir, velmor, args, script)
  if (!is.null(log)) writeBin(charToRaw(run$out), file.path(dir, log))
  if (run$status != 1) {
    # a refused data file (2), a broken store (3), a crash
    lines <- strsplit(gsub("Fun: ", "\n", run$out, fixed = TRUE), "\n", fixed = TRUE)[[1]]
    lines <- lines[nzchar(trimws(lines))]
    message <- if (nzchar(trimws(run$err))) trimws(run$err) else if (length(lines)) lines[length(lines)] else "no output"
    velmor_error(message, run$status, run$out)
  }
  # velmor's note that it reset an arc prior rounding to 0 (large problems)
  # may come before any answer; it says nothing the reports do not
  out <- gsub("(?m)(?:^|(?<=Fun: ))Silly arc prior +[0-9]+\\.[0-9]+ +reset to +[0-9]+\\.[0-9]+\n", "", run$out,
              perl = TRUE)
  pieces <- strsplit(out, "Fun: ", fixed = TRUE)[[1]]
  if (!startsWith(pieces[1], "Enter name of data file: ")) {
    velmor_error("velmor did not ask for its data file", run$status, run$out)
  }
  if (pieces[length(pieces)] != "\nProgram QUITs\n") {
    velmor_error("velmor ended before its quit command", run$status, run$out)
  }
  pieces[-c(1, length(pieces))]
}

counted <- function(answers, commands, exact = TRUE) {
  if (length(answers) < length(commands) || (exact && length(answers) != length(commands))) {
    velmor_error(paste("velmor gave", length(answers), "answers to", length(commands), "commands"))
  }
}

seed_args <- function(seed) if (is.null(seed)) character(0) else c("--seed", format(seed, scientific = FALSE))

# One chain in `dir`: constraints, G, and the save to chain1.sav. `search`:
# velmor's --space and --runsize options.
sample_one <- function(velmor, seed, pairs, dir, search = character(0)) {
  args <- c(seed_args(seed), search)
  commands <- c(sprintf("A %d %d", pairs[, 1], pairs[, 2]), "G", ">\nchain1.sav")
  answers <- dialogue(velmor, args, commands, dir, log = "chain1.log")
  counted(answers, commands, exact = FALSE)  # a refusal can split one command into several
  for (k in seq_len(nrow(pairs))) {
    want <- sprintf("Add constraint %3d to %3d\n", pairs[k, 1], pairs[k, 2])
    if (answers[k] != want) velmor_error(trimws(sub(want, "", answers[k], fixed = TRUE)))
  }
  run <- answers[nrow(pairs) + 1]
  saved <- answers[nrow(pairs) + 2]
  # on a search space its line comes first
  if (startsWith(run, "Search space: ")) run <- sub("^[^\n]*\n", "", run)
  if (!startsWith(run, "Anneal then sample\n")) velmor_error(trimws(run))
  if (saved != "Savefile name: ::::::::: Save on file chain1.sav ::::::\n") {
    velmor_error(trimws(sub("Savefile name: ", "", saved, fixed = TRUE)))
  }
  counted(answers, commands)
}

# One chain's savefile: velmor-graph's export of it, written into `work` as
# graphK.json, and velmor's own text of each of its models, restored in a
# new velmor, kept as it is for the models' `report`.
restore <- function(velmor, graphtool, dir, savefile, labels, work, k) {
  prefix <- file.path(normalizePath(work), paste0("graph", k))
  write_names(labels, paste0(prefix, ".names"))
  run <- run_in(dir, graphtool, c("--format", "json", "--names", paste0(prefix, ".names"), "-o", prefix,
                                  "data.txt", savefile))
  if (run$status != 0) {
    velmor_error(if (nzchar(trimws(run$err))) trimws(run$err) else "velmor-graph failed", run$status, run$out)
  }
  found <- read_export(paste0(prefix, ".json"), labels)
  nfinal <- length(found$finalmodels)
  if (nfinal < 1) velmor_error(paste(savefile, "holds no final models"))
  commands <- c(paste0("<\n", savefile), sprintf("n %df", seq_len(nfinal)), "m 0f", "m -1f")
  answers <- dialogue(velmor, character(0), commands, dir)
  counted(answers, commands)
  list(export = found, texts = answers[-1])
}

# lapply(x, f), `at` at a time in forked processes (one at a time on
# Windows). An error of f is raised here as it was raised there;
# mclapply's warning that a job failed says nothing more.
side_by_side <- function(x, at, f) {
  if (at < 2 || .Platform$OS.type == "windows") return(lapply(x, f))
  got <- suppressWarnings(parallel::mclapply(x, f, mc.cores = at))
  for (one in got) if (inherits(one, "try-error")) stop(attr(one, "condition"))
  got
}

# velmor-chains run from `work` on the data, names and constraints written
# there, the chains in `out`. TRUE when the chains agree.
several <- function(tool, velmor, frame, pairs, seed, chains, jobs, threshold, work, out,
                    search = character(0)) {
  write_data(frame, file.path(work, "in.txt"))
  write_names(names(frame), file.path(work, "in.names"))
  args <- c("run", "-k", chains, "-o", out, "--names", "in.names", "--plot", "none", "--velmor", velmor,
            seed_args(seed), if (!is.null(jobs)) c("-j", jobs), if (!is.null(threshold)) c("--threshold", threshold),
            search)
  if (nrow(pairs)) {
    writeLines(sprintf("%d %d", pairs[, 1], pairs[, 2]), file.path(work, "in.con"))
    args <- c(args, "--constraints", "in.con")
  }
  run <- run_in(work, tool, c(args, "in.txt"))
  if (!run$status %in% c(0, 3)) {  # 3: done, but the chains disagree
    message <- trimws(run$err)
    if (!nzchar(message)) message <- trimws(run$out)
    if (!nzchar(message)) message <- "velmor-chains failed"
    velmor_error(message, run$status, run$out)
  }
  run$status == 0
}

# The most run size whose 200 N sampling steps fit velmor's counts, and the
# least, whose steps make the 1000 that results need.
max_runsize <- (2^31 - 1) %/% 200
min_runsize <- 5

# A space file as velmor reads it: lines end at a newline; blanks are space,
# tab and carriage return; a blank line is skipped; any other line is two
# numbers of one to nine digits, each from 1 to nv and not the same; no line
# is longer than 254 bytes. list(text = the file's text) when velmor takes
# it, else list(problem = what is wrong, naming the line). Read in pieces, so
# that a line too long is never held whole.
read_space <- function(path, nv) {
  con <- file(path, "rb")
  on.exit(close(con))
  pair <- "^[ \t\r]*([0-9]{1,9})[ \t\r]+([0-9]{1,9})[ \t\r]*$"
  check <- function(body, n) {
    if (length(body) > 254) return(paste0("line ", n, " is too long"))
    if (any(body == as.raw(0))) return(paste0("line ", n, " is not a pair of variable numbers"))
    s <- rawToChar(body)
    if (grepl("^[ \t\r]*$", s, useBytes = TRUE)) return(NULL)
    m <- regmatches(s, regexec(pair, s, useBytes = TRUE))[[1]]
    if (!length(m)) return(paste0("line ", n, " is not a pair of variable numbers"))
    ij <- as.numeric(m[2:3])
    if (any(ij < 1 | ij > nv)) return(paste0("line ", n, ": variables are numbered 1 to ", nv))
    if (ij[1] == ij[2]) return(paste0("line ", n, " pairs variable ", ij[1], " with itself"))
    NULL
  }
  pieces <- list()
  held <- raw(0)
  n <- 0
  repeat {
    chunk <- readBin(con, "raw", 65536)
    if (!length(chunk)) break
    pieces[[length(pieces) + 1]] <- chunk
    held <- c(held, chunk)
    from <- 1
    for (end in which(held == as.raw(10))) {
      n <- n + 1
      problem <- check(held[seq_len(end - from) + from - 1], n)
      if (!is.null(problem)) return(list(problem = problem))
      from <- end + 1
    }
    held <- held[seq_along(held) >= from]
    if (length(held) > 254) return(list(problem = paste0("line ", n + 1, " is too long")))
  }
  if (length(held)) {
    problem <- check(held, n + 1)
    if (!is.null(problem)) return(list(problem = problem))
  }
  list(text = rawToChar(do.call(c, c(list(raw(0)), pieces))))
}

# The text of the space file for `space` when it is a file or name pairs,
# else NULL; an error for anything velmor would refuse.
space_text <- function(space, labels) {
  if (is.character(space) && length(space) == 1 && !is.na(space) &&
      (space %in% c("auto", "none") || startsWith(space, "auto:"))) {
    k <- substring(space, 6)
    if (startsWith(space, "auto:") && !(grepl("^[0-9]{1,6}$", k) && as.numeric(k) >= 1 && as.numeric(k) <= 100000)) {
      fault("space auto:K takes a whole number K from 1 to 100000, not \"", space, "\"")
    }
    return(NULL)
  }
  if (is.character(space) && length(space) == 1 && !is.na(space)) {
    if (!file.exists(space) || dir.exists(space)) fault("cannot read the space file ", space)
    read <- read_space(space, length(labels))
    if (!is.null(read$problem)) fault("space file ", space, " ", read$problem)
    return(read$text)
  }
  if (is.data.frame(space) || is.matrix(space)) {
    if (ncol(space) != 2) fault("a space of name pairs has two columns")
    space <- lapply(seq_len(nrow(space)), function(i) as.character(unlist(space[i, ])))
  }
  if (!is.list(space)) {
    fault("space must be \"auto\", \"auto:K\", \"none\", a space file or name pairs")
  }
  rows <- vapply(space, function(pair) {
    pair <- as.character(pair)
    if (length(pair) != 2) fault("a pair of the space is two names, not ", paste(deparse(pair), collapse = " "))
    unknown <- setdiff(pair, labels)
    if (length(unknown)) fault("the space names unknown variable \"", unknown[1], "\"")
    if (pair[1] == pair[2]) fault("the space pairs variable \"", pair[1], "\" with itself")
    paste(match(pair[1], labels), match(pair[2], labels))
  }, "")
  paste0(rows, "\n", collapse = "")
}

whole_number <- function(x, what, low, high = Inf) {
  ok <- is.numeric(x) && length(x) == 1 && !is.na(x) && x == round(x) && x >= low && x <= high
  if (!ok) fault(what, " must be a whole number from ", format(low, scientific = FALSE),
                 if (is.finite(high)) paste(" to", format(high, scientific = FALSE)),
                 ", not ", paste(deparse(x), collapse = " "))
  as.numeric(x)
}

#' Learn linear causal models with velmor
#'
#' Runs velmor on the data (one chain through velmor's dialogue, several
#' through `velmor-chains run`), then reads every chain's results from
#' velmor-graph's export of its savefile. Every check of the input is made before anything runs.
#'
#' @param data A data frame or numeric matrix (cases by variables; the column
#'   names become the variable names, a matrix without them gets V1, V2, ...)
#'   or the path of a CSV file with a header row.
#' @param seed velmor's `--seed` (0 to 4294967295); `NULL` keeps velmor's
#'   fixed start for one chain. Chain k of several runs with seed + k - 1.
#' @param chains How many chains to run; more than one runs `velmor-chains`.
#' @param jobs Chains at a time (default: one per core), run and read back.
#' @param before Precedence constraints "earlier than": a two-column matrix
#'   or data frame of names (earlier, later), or a list of name pairs.
#' @param tiers A list of character vectors of names: every variable of a
#'   tier comes before every variable of a later tier.
#' @param threads Accepted (0 to 64) so that older scripts still run, and
#'   not used: velmor's sampler runs alone.
#' @param savedir Keep the files (`data.txt`, `data.names`, `chainK.sav`,
#'   `chainK.log`) in this folder, which must be new or empty. To go on in
#'   velmor, start it there, type `data.txt`, then `<` and the savefile's
#'   name. Without it nothing is left behind, also on errors.
#' @param bindir The folder of the programs; else the environment variable
#'   `VELMOR_BIN`, else the PATH.
#' @param threshold `velmor-chains`' `--threshold`: two chains disagree when
#'   they differ by more than this many points on an arc (default 10).
#' @param space velmor's search space: `"auto"` (each variable's 10 partners
#'   of largest partial correlation), `"auto:K"`, `"none"` (the full
#'   search), the path of a space file (pairs "I J" of variable numbers, one
#'   a line), or name pairs (a two-column matrix or data frame, or a list of
#'   pairs); `NULL` leaves velmor its default (the full search up to 220
#'   variables, the automatic space from 221). With several chains, each
#'   first grows the space, then all sample again on the union of their
#'   spaces, so that their posteriors compare.
#' @param runsize velmor's unit of run length (5 to 10737418): G anneals
#'   98 N and samples 200 N steps; `NULL` leaves velmor's own.
#' @return An object of class `velmor`; see [velmor-class].
#' @examples
#' if (nzchar(Sys.getenv("VELMOR_BIN")) || nzchar(Sys.which("velmor"))) {
#'   fit <- learn(velmor_example(), seed = 1)
#'   print(fit)
#' }
#' @export
learn <- function(data, seed = 1, chains = 1, jobs = NULL, before = NULL, tiers = NULL, threads = NULL,
                  savedir = NULL, bindir = NULL, threshold = NULL, space = NULL, runsize = NULL) {
  frame <- table_of(data)
  labels <- names(frame)
  pairs <- constraints_of(labels, before, tiers)
  chains <- whole_number(chains, "chains", 1, 1000)
  if (!is.null(jobs)) jobs <- whole_number(jobs, "jobs", 1)
  if (!is.null(seed)) seed <- whole_number(seed, "seed", 0, 2^32 - chains)
  if (!is.null(threads)) threads <- whole_number(threads, "threads", 0, 64)
  spacefile <- if (!is.null(space)) space_text(space, labels)
  if (!is.null(runsize)) runsize <- whole_number(runsize, "runsize", min_runsize, max_runsize)
  if (!is.null(threshold) && !(is.numeric(threshold) && length(threshold) == 1 && !is.na(threshold) &&
                               threshold >= 0 && threshold <= 100)) {
    fault("threshold must be a number of points from 0 to 100")
  }
  if (!is.null(savedir)) {
    if (file.exists(savedir) && (!dir.exists(savedir) || length(list.files(savedir, all.files = TRUE, no.. = TRUE)))) {
      fault("savedir ", savedir, " exists and is not an empty folder")
    }
  }
  velmor <- velmor_program("velmor", bindir)
  tool <- if (chains > 1) velmor_program("velmor-chains", bindir)
  graphtool <- velmor_program("velmor-graph", bindir)

  # the temporary folder goes, also on errors; a savedir stays
  work <- tempfile("velmor-")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE), add = TRUE)
  if (!is.null(savedir)) {
    dir.create(savedir, showWarnings = FALSE, recursive = TRUE)
    savedir <- normalizePath(savedir)
  }
  out <- if (!is.null(savedir)) savedir else file.path(work, "chains")
  agree <- NA
  search <- character(0)
  if (!is.null(space)) {
    search <- c("--space", if (is.null(spacefile)) space else file.path(normalizePath(work), "space.txt"))
    if (!is.null(spacefile)) writeBin(charToRaw(spacefile), search[2])
  }
  if (!is.null(runsize)) search <- c(search, "--runsize", format(runsize, scientific = FALSE))
  if (is.null(tool)) {
    dir.create(out, showWarnings = FALSE)
    write_data(frame, file.path(out, "data.txt"))
    write_names(labels, file.path(out, "data.names"))
    sample_one(velmor, seed, pairs, out, search)
    seeds <- list(seed)
  } else {
    agree <- several(tool, velmor, frame, pairs, seed, chains, jobs, threshold, work, out, search)
    seeds <- as.list((if (is.null(seed)) 1 else seed) + seq_len(chains) - 1)
  }
  # velmor's start-up is most of a restore's time on large problems: the
  # chains are read back side by side, as many at a time as they ran
  at <- if (is.null(tool)) 1L else
    min(length(seeds), if (is.null(jobs)) max(1L, parallel::detectCores(), na.rm = TRUE) else jobs)
  restores <- side_by_side(seq_along(seeds), at, function(k) {
    restore(velmor, graphtool, out, paste0("chain", k, ".sav"), labels, work, k)
  })

  # Beyond `listed` variables only the pairs sampled (the others are 0):
  # nothing of nv^2 entries is made.
  nv <- length(labels)
  if (is.null(tool)) {
    seen <- export_arcs(restores[[1]]$export, nv)
    pairs_all <- if (nv > listed) seen$pairs else ordered_pairs(nv)
    percent <- if (nv > listed) seen$percent else {
      table <- matrix(0, nv, nv)
      table[seen$pairs] <- seen$percent
      table[pairs_all]
    }
    arcs <- data.frame(from = labels[pairs_all[, 1]], to = labels[pairs_all[, 2]], posterior = percent)
  } else {
    read <- read_arcsfile(file.path(out, "arcs.tsv"), labels, chains)
    pairs_all <- read$pairs
    values <- read$values
    arcs <- data.frame(from = labels[pairs_all[, 1]], to = labels[pairs_all[, 2]], posterior = values[, "pooled"],
                       values[, paste0("chain", seq_len(chains)), drop = FALSE], maxdiff = values[, "maxdiff"])
  }
  if (nv > listed) {
    posterior <- list(names = labels, key = (pairs_all[, 1] - 1) * nv + pairs_all[, 2], percent = arcs$posterior)
  } else {
    posterior <- matrix(NA_real_, nv, nv, dimnames = list(labels, labels))
    posterior[pairs_all] <- arcs$posterior
  }
  scale <- scales_of(frame)

  runs <- lapply(seq_along(seeds), function(k) {
    found <- restores[[k]]$export
    entries <- c(found$finalmodels, list(found$best, found$arcfreq))
    texts <- restores[[k]]$texts
    if (length(texts) != length(entries)) {
      velmor_error(paste("velmor showed", length(texts), "models, velmor-graph exported", length(entries)))
    }
    models <- lapply(seq_along(entries), function(i) {
      make_model(export_model(entries[[i]], nv, texts[i]), labels, posterior, scale)
    })
    n <- length(models)
    list(chain = k, seed = seeds[[k]], models = models[seq_len(n - 2)], best = models[[n - 1]],
         arcfreq = models[[n]], samplesteps = as.numeric(found$run$samplesteps),
         savefile = if (!is.null(savedir)) file.path(savedir, paste0("chain", k, ".sav")))
  })
  costs <- vapply(runs, function(r) r$models[[1]]$cost, numeric(1))
  lead <- order(costs, seq_along(costs))[1]
  if (isFALSE(agree)) {
    warning("the chains disagree on some arc by more than the threshold: see fit$arcs$maxdiff", call. = FALSE)
  }
  structure(list(names = labels, models = runs[[lead]]$models, best = runs[[lead]]$best,
                 arcfreq = runs[[lead]]$arcfreq, arcs = arcs, strength = strength_of(posterior),
                 chains = runs, lead = lead, agree = agree, savedir = savedir,
                 savefiles = if (!is.null(savedir)) vapply(runs, `[[`, "", "savefile") else character(0)),
            class = "velmor")
}
