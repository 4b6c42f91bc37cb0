/*
 * Passes the arguments to `marlowen::run` and returns its exit code.
 */
#include "app.hpp"

int main(int argc, char** argv) { return marlowen::run(argc, argv); }
