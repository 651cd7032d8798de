/*
 * Ties the general process runner and scratch-folder helper to the built plinkar binary, so tests
 * pass only arguments and names.
 */
#include "program.h"

#include "support/scratch_folders.h"

namespace e2e {

// Only joins text: "demo/demo.mod" gets a path even if it was never built.
std::string build_path(const std::string& name)
{
    return std::string(PLINKAR_BUILD_DIR) + "/" + name;
}

std::string plinkar_path()
{
    return build_path("plinkar");
}

run::Result run_plinkar(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                        int timeout_ms)
{
    run::Options options;
    options.arguments = arguments;
    options.environment = environment;
    options.timeout_ms = timeout_ms;
    // Nothing is asserted here; callers check timed_out and exit_code themselves.
    return run::run_program(plinkar_path(), options);
}

std::string scratch_directory(const std::string& name)
{
    return scratch::folder("e2e-scratch", name);
}

}  // namespace e2e
