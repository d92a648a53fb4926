// One stand-in libssl file's series (see StandinSeries.hpp).
#include "StandinSeries.hpp"

#ifndef STANDIN_SERIES
#error "STANDIN_SERIES names the series the file stands for"
#endif

const char standin_ssl::kVersionText[] = "Standin " STANDIN_SERIES;
