INSERT INTO "KONTAKTE" VALUES(2,'Müller','Anna',6,'1980-02-29','Notiz\nmit Zeilen',1,0,'0221 12''34','','a@b.de','','50667','Köln','Hohe Straße 1');
