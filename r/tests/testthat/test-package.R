# The package against the source tree it ships from (where the build's test
# names it): the one version, the example data.

test_that("the package's version is the project's", {
  version <- Sys.getenv("VELMOR_VERSION")
  if (!nzchar(version)) skip("VELMOR_VERSION is not set")
  expect_equal(as.character(utils::packageVersion("velmor")), version)
})

test_that("the shipped example is the project's collider7 data", {
  shipped <- system.file("extdata", "collider7.txt", package = "velmor")
  expect_identical(unname(tools::md5sum(shipped)),
                   unname(tools::md5sum(file.path(source_tree(), "data", "collider7.txt"))))
})
