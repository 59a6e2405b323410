// The processor's TLB as the kernel console reports it.
#pragma once

void tlb_print();
