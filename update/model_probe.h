// Model probes: the model name is the first output line of the chip-information
// program `kxchip_update`, run anew for every probe (through the runner).
#pragma once
#include <string>

// The first output line, at most 63 characters; "" when the program cannot
// run or prints nothing.
std::string model_name();

int check_is_9464();
int check_is_32ch_model();
int check_is_94_series();
int check_usart_power();
// One of the 64xx models whose PoE controller answers at 0xE0 on the I2C bus.
int check_is_6400_ir808ar();
