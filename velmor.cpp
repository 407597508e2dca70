// velmor: learns linear causal models from data, driven from the console.
#include "console/commands.h"
#include "console/start.h"

int main(int argc, char** argv) {
    int32_t status = velmor::startargs(argc, argv);
    if (status >= 0) return status;
    velmor::startup();
    velmor::cmdloop();
}
