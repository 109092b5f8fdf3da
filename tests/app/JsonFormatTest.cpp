// Tests of the Json reader and writer.
#include "JsonFormat.h"

#include <gtest/gtest.h>
