#pragma once

#include <QString>

// What the figures were measured on: the number of processors online and the CPU's model
// name, as "15 processors, AMD EPYC".
QString machineDescription();
