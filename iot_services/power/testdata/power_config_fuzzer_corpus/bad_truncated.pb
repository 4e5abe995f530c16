


a