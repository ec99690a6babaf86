# Test builds carry the hooks journeys and end-to-end tests use (WebDriver automation when started with "--automation",
# the RULVO_TEST_ variables). Only a build that asks for them has them, whatever its build type: the development
# presets ask; a plain configure, a packager's and a release do not.
option(RULVO_TEST_BUILD "Build the test hooks into the application (never in releases)" OFF)
