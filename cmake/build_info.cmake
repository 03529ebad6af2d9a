# Run at every build (cmake -P): writes OUT, a source file naming the version (VERSION) and the
# commit the programs are built from, and rewrites it only when that changes, so that an
# unchanged tree relinks nothing.
# The commit comes from git; a tree with uncommitted changes to tracked files is marked
# "-modified", since such a build is not that commit. Without git (a source archive) the
# environment's VELMO_COMMIT names it, else it is "unknown".
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE git_status ERROR_QUIET)
if(git_status EQUAL 0 AND commit)
  execute_process(COMMAND git --no-optional-locks -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE changes RESULT_VARIABLE status_result ERROR_QUIET)
  if(NOT status_result EQUAL 0 OR changes)
    string(APPEND commit "-modified")
  endif()
elseif(DEFINED ENV{VELMO_COMMIT} AND NOT "$ENV{VELMO_COMMIT}" STREQUAL "")
  set(commit "$ENV{VELMO_COMMIT}")
else()
  set(commit "unknown")
endif()
string(REGEX REPLACE "[^0-9A-Za-z._-]" "" commit "${commit}")
set(text "// Made by cmake/build_info.cmake at build time.\n#include \"startup/version.h\"\n\nnamespace velmo::startup {\nconst char* program_version() { return \"${VERSION}\"; }\nconst char* build_commit() { return \"${commit}\"; }\n}  // namespace velmo::startup\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
