// The library's list types: owning object list, name-value lists, string list.
#pragma once

#include "base/KwNameValueLists.h"
#include "base/KwObjectList.h"
#include "base/KwStringList.h"
