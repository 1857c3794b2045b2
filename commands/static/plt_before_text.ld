/* Puts the stubs through which the program calls the C library right
   before its code, in the window of code a check pass runs anyway; at the
   end of the code they kept a 64 kB window of cold code mapped. */
SECTIONS { .plt : { *(.plt) } } INSERT BEFORE .text;
