% Please edit documentation in R/compare.R
\name{compare}
\alias{compare}
\title{Compare a model with a known graph}
\usage{
compare(truth, model, names = NULL, bindir = NULL)
}
\arguments{
\item{truth, model}{A model of a \code{\link[=learn]{learn()}} result, an igraph, an adjacency
matrix (rows parents), a data frame whose first two columns are the arcs'
parents and children, or the path of a velmor model file, an edge list
or an adjacency matrix (CSV).}

\item{names}{The names of variables 1, 2, ... of numbered files, and the
variables of the comparison (default: the variables of the graphs
given, in their order, when either is not a path).}

\item{bindir}{A folder that holds the programs; see \code{\link[=velmor_program]{velmor_program()}}.}
}
\value{
A named list: \code{arcs}, \code{tp}, \code{fp}, \code{fn}, \code{reversed}, \code{shd},
\code{skelshd}, \code{cpdagshd} (\code{NA} where the model has a cycle), \code{skelprec},
\code{skelrec}, \code{arcprec} and \code{arcrec} (\code{NaN} over 0).
}
\description{
Compares \code{model} with \code{truth} as \verb{velmor-graph compare} does (its manual
page defines the figures) and returns them.
}
\examples{
\dontrun{
fit <- learn(velmor_example())
truth <- data.frame(from = c("x1", "x2", "x3", "x4", "x6", "x3"),
                    to = c("x3", "x3", "x4", "x5", "x5", "x7"))
compare(truth, fit$models[[1]])$cpdagshd
}
}
