# SPDX-License-Identifier: Apache-2.0
# nxfw_seal_executable(<target>)
# Seals <target> after every link: nxfw_seal writes into its .nxfw_seal
# section the SHA-256 of its loaded parts, which VerifyExecutableIntegrity()
# checks at start (core/SelfCheck.h). Stripping keeps the seal; anything that
# changes what is loaded (code, data, program headers) breaks it.
function(nxfw_seal_executable target)
  add_dependencies(${target} nxfw_seal)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:nxfw_seal> $<TARGET_FILE:${target}>
    COMMENT "Sealing ${target}"
    VERBATIM)
endfunction()
