// The version banner.
#pragma once

void version_print();
