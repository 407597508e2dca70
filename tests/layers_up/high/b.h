#pragma once
#include "low/a.h"
#include "b2.h"
