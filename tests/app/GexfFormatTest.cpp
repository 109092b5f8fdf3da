// Tests of the Gexf reader and writer.
#include "GexfFormat.h"

#include <gtest/gtest.h>
