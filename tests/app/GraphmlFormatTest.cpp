// Tests of the Graphml reader and writer.
#include "GraphmlFormat.h"

#include <gtest/gtest.h>
