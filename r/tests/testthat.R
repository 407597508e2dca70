library(testthat)
library(velmor)

test_check("velmor")
