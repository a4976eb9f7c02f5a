#pragma once

// Where this build keeps what the tests read and run. The paths are defined in one source file the
// build generates (BuildPaths.cpp), not on every test's command line, so that the test files
// compile alike in every checkout and a fresh clone takes them from the compiler cache.
namespace testsupport::buildpaths {
extern const char* const kResources;           // resources/ of the source tree
extern const char* const kGeneratedResources;  // what the build makes of the bundle
extern const char* const kFixtures;            // the stand-in's JSON fixtures
extern const char* const kApp;                 // the built tivola
extern const char* const kStandin;             // the built tivola-standin
}  // namespace testsupport::buildpaths

#define TIVOLA_RESOURCES_DIR ::testsupport::buildpaths::kResources
#define TIVOLA_GENERATED_RESOURCES_DIR ::testsupport::buildpaths::kGeneratedResources
#define TIVOLA_FIXTURES_DIR ::testsupport::buildpaths::kFixtures
#define TIVOLA_APP_PATH ::testsupport::buildpaths::kApp
#define TIVOLA_STANDIN_PATH ::testsupport::buildpaths::kStandin
