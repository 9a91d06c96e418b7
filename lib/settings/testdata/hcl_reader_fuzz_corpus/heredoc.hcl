k = <<-EOT
    one
      two $${x}
    EOT
b "l" m {
  inner { x = [{a = 1, "b": -2.5e3}] }
}
s = "\t\u00e9\U0001F600 %%{y}"
