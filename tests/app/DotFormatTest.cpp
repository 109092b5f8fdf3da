// Tests of the Dot reader and writer.
#include "DotFormat.h"

#include <gtest/gtest.h>
