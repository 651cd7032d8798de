// Interrupt vectors go through the DOS get/set vector services.
#include "gf1/platform/platform.h"

DosVector platform_get_vector(uint8_t number)
{
    return dos_get_vector(number);
}

void platform_set_vector(uint8_t number, DosVector vector)
{
    dos_set_vector(number, vector);
}
