// Helpers the memory backends share.
#pragma once

#include <mm/as.h>

// The frame at a page offset of a shared group's page map; found tells a 0 frame from none.
[[nodiscard]] uintptr_t pagemap_find(share_info_t *sh_info, uintptr_t offset, bool &found);
// Every used page of the area into its page map with a frame reference, except the pages that
// lie wholly inside [skip_from, skip_to).
void backend_share_pages(as_area_t *area, uintptr_t skip_from, uintptr_t skip_to);
