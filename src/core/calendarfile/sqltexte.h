#pragma once
// The statement texts are members of TOptionClass; this header only names their home.
#include "core/settings/optionclass.h"
