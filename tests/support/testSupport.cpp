#include "streamFixture.h"
