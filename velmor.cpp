// velmor: learns linear causal models from data, driven from the console.
#include "console/commands.h"
#include "console/state.h"

int main() {
    velmor::startup();
    velmor::cmdloop();
}
