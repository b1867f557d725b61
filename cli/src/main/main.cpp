#include "main/entry.h"

int main(int argc, char** argv) { return drovan::run(argc, argv); }
