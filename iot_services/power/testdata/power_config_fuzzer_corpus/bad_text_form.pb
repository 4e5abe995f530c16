# A single machine with one state and no mode map at all.
state_machines {
  name: "only"
  inputs {
    sys_file_temperature_sensors { name: "t" path: "/sys/class/thermal/thermal_zone1/temp" }
  }
  states { name: "steady" }
}
