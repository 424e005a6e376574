# Warnings are errors for all of the project's own targets, with gcc and clang.
set(FSRL_PRODUCT_WARNINGS
    -Wall -Wextra -Wpedantic -Werror
    -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Woverloaded-virtual -Wold-style-cast -Wcast-align -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
set(FSRL_TEST_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow)

# Product code: the HAL, the host platform, generated code and the tools.
function(fsrl_target_warnings target)
  target_compile_options(${target} PRIVATE ${FSRL_PRODUCT_WARNINGS})
endfunction()

# Tests and benchmarks: the frameworks' macros do not survive the conversion
# warnings, so tests get the common set.
function(fsrl_target_test_warnings target)
  target_compile_options(${target} PRIVATE ${FSRL_TEST_WARNINGS})
endfunction()
