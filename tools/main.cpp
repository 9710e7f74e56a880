#include "qxjobinfo.h"

int main(int argc, char** argv) { return QxJobInfoMain(argc, argv); }
