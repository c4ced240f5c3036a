// Display of text files with paging.
#pragma once

#include <string_view>

void doorShowFile(std::string_view name);
