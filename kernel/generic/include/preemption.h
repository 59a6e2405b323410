// Preemption control: a nesting count in THE.
#pragma once

void preemption_disable();
void preemption_enable();
