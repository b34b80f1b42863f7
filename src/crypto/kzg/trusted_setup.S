// The standard KZG trusted setup's JSON text, as the npm package ships it.
    .section .rodata
    .balign 16
    .globl ostrim_kzg_trusted_setup_json
    .globl ostrim_kzg_trusted_setup_json_end
ostrim_kzg_trusted_setup_json:
    .incbin OSTRIM_TRUSTED_SETUP_JSON
ostrim_kzg_trusted_setup_json_end:
    .section .note.GNU-stack,"",@progbits
